#pragma once
// Opening a file for writing with an exclusive advisory lock (flock). Only one
// writer may hold a file at a time, in any process, this one included: flock
// locks belong to the open file description, so a second open of the same
// file in the same process is refused as well. Readers take no lock.

#include <string>

// Opens (creating when create is set) path for reading and writing and takes
// an exclusive lock without waiting. Returns the descriptor, or -1 with a
// readable reason in error ("... is in use by another writer" when locked).
int OpenLockedForWriting(const std::string& path, bool create, std::string& error);

// Closes a descriptor opened by OpenLockedForWriting (releasing its lock) and
// sets it to -1. Nothing happens for -1.
void CloseLocked(int& fd);

// Writes all of data at offset; false with errno set when it could not.
bool WriteAllAt(int fd, const void* data, size_t size, long long offset);
// Reads exactly size bytes at offset; false on error or end of file.
bool ReadAllAt(int fd, void* data, size_t size, long long offset);

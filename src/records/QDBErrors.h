/*
 * Defines the exceptions of the record file reader as one tree rooted in EQDBError, which is a
 * std::runtime_error, so a caller can catch one kind of error, a group of them or all of them.
 * EQDBOutOfBounds, EQDBNoData and EQDBNoFile sit under EQDBIndexError, and the rest derive from
 * EQDBError directly. The message texts are kept apart in qdbmsg, and Format puts one argument
 * into a text before it is raised.
 */
#pragma once
// The errors of the record file reader. Every message is fixed; "%s" in it
// stands for the container's path and is filled in where it is raised.

#include <stdexcept>
#include <string>

// Catching this type catches every exception declared here, and so does catching
// std::runtime_error.
class EQDBError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EQDBListError : public EQDBError {
public:
    using EQDBError::EQDBError;
};
class EQDBFileError : public EQDBError {
public:
    using EQDBError::EQDBError;
};
class EQDBIndexError : public EQDBError {
public:
    using EQDBError::EQDBError;
};
class EQDBInvalidPW : public EQDBError {
public:
    using EQDBError::EQDBError;
};
class EQDBNoCompress : public EQDBError {
public:
    using EQDBError::EQDBError;
};
class EQDBBadKey : public EQDBError {
public:
    using EQDBError::EQDBError;
};
// A handler for EQDBIndexError also catches this type and the two that follow it.
class EQDBOutOfBounds : public EQDBIndexError {
public:
    using EQDBIndexError::EQDBIndexError;
};
class EQDBNoData : public EQDBIndexError {
public:
    using EQDBIndexError::EQDBIndexError;
};
class EQDBNoFile : public EQDBIndexError {
public:
    using EQDBIndexError::EQDBIndexError;
};

namespace qdbmsg {
inline constexpr char kInvalidFile[] = "The file %s is not a valid QDB file";
inline constexpr char kDuplicateKey[] = "Duplicate keys are not allowed";
inline constexpr char kIndexMemory[] = "Not enough memory to extend the index to %s";
inline constexpr char kInvalidPassword[] = "The password you have provided is invalid";
inline constexpr char kNoCompress[] = "Insufficient memory to compress or expand";
// Here the argument is the missing key rather than a path, as the quotes around it show.
inline constexpr char kBadKey[] = "The key '%s' does not exist";
inline constexpr char kOutOfBounds[] = "The list index is out of bounds";
inline constexpr char kNoData[] = "File %s is empty";
inline constexpr char kNoFile[] = "Illegal operation - no file assigned";
inline constexpr char kNotFound[] = "Could not find the file %s";
inline constexpr char kNotReady[] = "The drive you are trying to access is not ready";
inline constexpr char kNoHandles[] = "No more file handles are available";
inline constexpr char kInUse[] = "The file %s seems to be in use by another program";
inline constexpr char kDiskFull[] = "The drive is full";
inline constexpr char kUnidentified[] = "Unidentified problem -  %s";

// The message with "%s" replaced by arg.
std::string Format(const char* message, const std::string& arg);
}  // namespace qdbmsg

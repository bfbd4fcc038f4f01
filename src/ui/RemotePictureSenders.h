#pragma once
// The senders whose remote pictures are loaded without asking, kept per
// address in the Config folder (see opt::RemotePicturesFile).

#include <string>

bool AlwaysLoadPicturesFrom(const std::string& address);
// Adds the address; false with the reason when it cannot be stored (no
// address, or characters that have no place in a stored key).
bool RememberPicturesFrom(const std::string& address, std::string& why);

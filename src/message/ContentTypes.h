#pragma once
// Content types of files, from the system's mime.types.

#include <string>
#include <string_view>

// From /etc/mime.types by the file's extension; "application/octet-stream"
// when it has none or the extension is not registered.
std::string ContentTypeForFile(std::string_view path);
// For tests: reads the table from another file (empty path: the system's).
void SetMimeTypesFileForTests(const std::string& path);

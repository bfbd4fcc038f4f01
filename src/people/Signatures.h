#pragma once
// Signatures: named blocks of text appended by composition. "Signatures.ini"
// (Config folder) maps each name (a section) to its file ("FileName") in the
// Signatures folder; [Signatures] "DefaultSig" of "Options.ini" names the
// default one.

#include <string>
#include <vector>

std::vector<std::string> ListSignatures();  // section names in file order
std::string SignatureFilePath(const std::string& name);
// True with the lines when the file exists and can be read.
bool LoadSignature(const std::string& name, std::vector<std::string>& lines);
// Writes the lines to path (a new "Signature<n>.sig" when empty) and records
// the file name under name; false when the text could not be written.
bool SaveSignature(const std::string& name, const std::vector<std::string>& lines, const std::string& path = {});
std::string GetDefaultSignature();
void SetDefaultSignature(const std::string& name);
// Replaces the line "[old]" (any case) by "[new]", keeping its place.
bool RenameSignatureSection(const std::string& oldName, const std::string& newName);

// The list window's steps without the window:
// adding refuses an existing name (any case) with "A signature with this
// name already exists!"; the first signature, or one added while there is
// no default, becomes the default.
bool AddSignature(const std::string& name, const std::vector<std::string>& lines);
// Editing: a changed name renames the section (the default follows), then
// the text is written into the signature's own file.
bool EditSignature(const std::string& oldName, const std::string& newName, const std::vector<std::string>& lines);
// Renaming in place: the section and the default, not the text.
bool RenameSignature(const std::string& oldName, const std::string& newName);
// Asks "Are you certain you wish to delete this signature?"; on Yes deletes
// the file and the section and clears the default when it was this one.
bool DeleteSignature(const std::string& name);
// The same without the question (the caller has asked already).
void RemoveSignature(const std::string& name);

// The signature composition uses: the caller's choice (e.g. a contact's),
// else the account's, else the default; only when its file exists.
std::string ChooseSignature(const std::string& callerChoice, const std::string& account);

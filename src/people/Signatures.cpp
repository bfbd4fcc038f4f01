/*
 * Manages named signatures: an index INI file holds one section per signature whose FileName key
 * names a text file in the Signatures folder. The index is opened once on first use and kept in
 * the app context; renames edit its file directly, so pending writes are flushed first and the
 * cached copy is invalidated afterwards. The default signature's name lives in the options, and
 * adding, renaming and removing keep it in step with the index. ChooseSignature picks the caller's
 * choice, then the account's, then the default, and returns it only when its file exists.
 */
#include "people/Signatures.h"

#include "context/AppContext.h"
#include "context/Options.h"
#include "base/TextUtils.h"
#include "context/UserInterface.h"
#include "base/Files.h"
#include "store/AccountFiles.h"

#include <random>

namespace {

cIniFile& Index()
{
    // Created lazily; every later call shares the same index object.
    if (!App().Signatures) App().Signatures = std::make_unique<cIniFile>(App().Loc.SignaturesFile);
    return *App().Signatures;
}

std::string NewSignatureFile()
{
    // Seeded once per run. Numbers are drawn from 0..9999 until the path is unused, giving names
    // such as "Signature42.sig".
    static std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> d(0, 9999);
    std::string path;
    do path = App().Loc.SignaturesFolder + "Signature" + std::to_string(d(rng)) + ".sig";
    while (PathExists(path));
    return path;
}

}  // namespace

std::vector<std::string> ListSignatures() { return Index().ReadSections(); }

std::string SignatureFilePath(const std::string& name)
{
    // An entry without FileName yields the bare folder path, which callers detect because its file
    // name part is empty.
    return App().Loc.SignaturesFolder + Index().ReadString(name, "FileName", "");
}

bool LoadSignature(const std::string& name, std::vector<std::string>& lines)
{
    std::string path = SignatureFilePath(name);
    // A missing file returns false quietly; only a failed read shows a message.
    if (ExtractFileName(path).empty() || !FileExists(path)) return false;
    std::string text;
    if (!ReadWholeFile(path, text)) {
        UI().ShowMessage("'" + LastSystemError() + "' has occured while loading the signature '" + name + "'", "Error",
                         eIcon::Warning);
        return false;
    }
    lines = SplitLines(text);
    return true;
}

bool SaveSignature(const std::string& name, const std::vector<std::string>& lines, const std::string& path)
{
    std::string file = path.empty() ? NewSignatureFile() : path;
    bool ok = WriteFileAtomically(file, JoinLines(lines), false);
    if (!ok)
        UI().ShowMessage("'" + LastSystemError() + "' has occured while saving a signature to " + file, "Error",
                         eIcon::Warning);
    // The index entry is written even when the file write failed.
    Index().WriteString(name, "FileName", ExtractFileName(file));
    return ok;
}

std::string GetDefaultSignature() { return App().Options ? Get(*App().Options, opt::DefaultSig) : std::string(); }

void SetDefaultSignature(const std::string& name)
{
    if (App().Options) Set(*App().Options, opt::DefaultSig, name, false);
}

bool RenameSignatureSection(const std::string& oldName, const std::string& newName)
{
    cIniFile& ini = Index();
    // Unsaved index changes must reach the file before it is edited directly. Afterwards the cache
    // is re-read unless the section was missing, in which case the file was left unchanged.
    ini.Flush();
    cIniFile::eRename r = cIniFile::RenameSectionInFile(ini.FileName(), oldName, newName, true);
    if (r != cIniFile::eRename::Missing) ini.Invalidate();
    return r == cIniFile::eRename::Renamed;
}

bool AddSignature(const std::string& name, const std::vector<std::string>& lines)
{
    if (Index().SectionExists(name)) {
        UI().ShowMessage("A signature with this name already exists!", "Duplicate name", eIcon::Warning);
        return false;
    }
    bool hadRows = !ListSignatures().empty();
    bool ok = SaveSignature(name, lines);
    // The new signature becomes the default when no default is set, or when it is the first entry
    // of the index.
    if (GetDefaultSignature().empty() || !hadRows) SetDefaultSignature(name);
    return ok;
}

bool RenameSignature(const std::string& oldName, const std::string& newName)
{
    if (oldName == newName) return true;
    // The default is compared without regard to case, matching how the index finds sections.
    bool wasDefault = EqualsNoCase(GetDefaultSignature(), oldName);
    if (!RenameSignatureSection(oldName, newName)) return false;
    if (wasDefault) SetDefaultSignature(newName);
    return true;
}

bool EditSignature(const std::string& oldName, const std::string& newName, const std::vector<std::string>& lines)
{
    std::vector<std::string> current;
    if (!LoadSignature(oldName, current)) return false;  // its file is gone: nothing to edit
    // The path is taken before the rename so the same file is overwritten, and SaveSignature
    // records it again under the new name.
    std::string path = SignatureFilePath(oldName);
    if (oldName != newName && !RenameSignature(oldName, newName)) return false;
    return SaveSignature(newName, lines, path);
}

bool DeleteSignature(const std::string& name)
{
    // Only a Yes answer deletes.
    if (UI().Ask("Are you certain you wish to delete this signature?", "Confirmation", eButtons::YesNo, eIcon::Question) !=
        eAnswer::Yes)
        return false;
    RemoveSignature(name);
    return true;
}

void RemoveSignature(const std::string& name)
{
    std::string path = SignatureFilePath(name);
    // The file is removed only when the index names one; the section and a matching default go
    // either way.
    if (!ExtractFileName(path).empty()) RemoveFile(path);
    Index().EraseSection(name);
    if (EqualsNoCase(GetDefaultSignature(), name)) SetDefaultSignature("");
}

std::string ChooseSignature(const std::string& callerChoice, const std::string& account)
{
    std::string name = callerChoice;
    if (name.empty() && !account.empty()) name = AccountSignatureName(account);
    if (name.empty()) name = GetDefaultSignature();
    if (name.empty()) return {};
    std::string path = SignatureFilePath(name);
    // A name whose file is missing gives an empty result; it does not fall back to the next
    // source.
    return (!ExtractFileName(path).empty() && FileExists(path)) ? name : std::string();
}

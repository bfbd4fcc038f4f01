/*
 * Keeps the single process-wide context and sets it up in two steps: InitLocations reads
 * "Options.ini" from the home folder and resolves the data folders from it, then OpenSharedFiles
 * creates any missing shared files and opens the error log and the counter. ReleaseShared undoes
 * both steps.
 */
#include "context/AppContext.h"

#include "context/Options.h"
#include "base/TextUtils.h"
#include "base/DateTime.h"
#include "base/Files.h"

cAppContext& App()
{
    static cAppContext ctx;
    return ctx;
}

void InitLocations(const std::string& homeFolder)
{
    cAppContext& a = App();
    a.Loc = HomeLocations(homeFolder);
    a.Options = std::make_unique<cIniFile>(a.Loc.OptionsFile);
    // Loc is set twice because "Options.ini" is found from the home paths alone, and only its
    // [Locations] values give the data folders.
    a.Loc = ResolveLocations(*a.Options, a.Loc.ProgramFolder);
    a.Signatures = std::make_unique<cIniFile>(a.Loc.SignaturesFile);
}

bool OpenSharedFiles(std::string& error)
{
    cAppContext& a = App();
    for (const std::string* f : {&a.Loc.ErrorsLogFile, &a.Loc.MbxStatsFile, &a.Loc.PKFile})
        if (!FileExists(*f)) CreateEmptyFile(*f);
    if (!a.ErrorLog.Open(a.Loc.ErrorsLogFile, error)) return false;
    // The error log is trimmed each time it is opened, so it does not grow past kLogSizeLimit over
    // repeated runs.
    TrimLogFile(a.ErrorLog, kLogSizeLimit);
    return a.Counter.Open(a.Loc.PKFile, error);
}

void ReleaseShared()
{
    cAppContext& a = App();
    a.Counter.Close();
    a.ErrorLog.Close();
    if (a.Options) a.Options->Flush();
    if (a.Signatures) a.Signatures->Flush();
    a.Options.reset();
    a.Signatures.reset();
}

void LogUnhandledError(const std::string& message)
{
    cAppContext& a = App();
    if (a.Options && Get(*a.Options, opt::LogErrors) && a.ErrorLog.IsOpen())
        a.ErrorLog.WriteLine(FormatErrorLogLine(NowDateTime(), message));
}

std::string ExpandAppDir(const std::string& path)
{
    std::string out = path;
    ReplaceAll(out, "$APPDIR", ExcludeTrailingSlash(App().Loc.ProgramFolder));
    return out;
}

/*
 * Runs a throwaway Dovecot POP3 server for tests. The constructor makes a temporary folder with a
 * Maildir for one user. Start writes a password file and a configuration into that folder, then
 * launches dovecot in the foreground as a child process. The message helpers write straight into
 * the Maildir files the server reads. The Maildir owner is chosen once in the constructor and
 * reused by the password file and by AddMessage, so the files stay readable by the user Dovecot
 * serves mail as. The destructor stops the server before it deletes the folder.
 */
#include "DovecotServer.h"

#include "base/Files.h"

#include <cstdlib>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Falls back to the numeric id when the account database has no entry for it.
std::string UserName(uid_t uid)
{
    passwd* pw = ::getpwuid(uid);
    return pw ? pw->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid)
{
    group* gr = ::getgrgid(gid);
    return gr ? gr->gr_name : std::to_string(gid);
}

bool UserExists(const char* name)
{
    return ::getpwnam(name) != nullptr;
}

// The fixed install locations are tried first; otherwise the bare name is left to the PATH search
// that cChildProcess::Start does.
std::string FindDovecot()
{
    for (const char* p : {"/usr/sbin/dovecot", "/usr/local/sbin/dovecot"})
        if (::access(p, X_OK) == 0) return p;
    return "dovecot";
}

// Only plain files count, since each Maildir message is one file; subfolders are skipped.
int CountFiles(const std::string& dir)
{
    int n = 0;
    for (const auto& e : ListDirectory(dir))
        if (!e.IsDir) ++n;
    return n;
}

}  // namespace

cDovecotServer::cDovecotServer()
{
    char tmpl[] = "/tmp/qm-dovecot-XXXXXX";
    char* made = ::mkdtemp(tmpl);
    // If mkdtemp fails, the folder falls back to /tmp/ itself.
    folder_ = made ? std::string(made) + "/" : "/tmp/";
    // Dovecot's own processes (when started as root, they run as other
    // users) must reach the configuration and the password file.
    ::chmod(folder_.c_str(), 0755);
    // This matches the home written in the password file (folder_ + "mail/" + user), and
    // mail_location's %u expands to the same directory.
    maildir_ = folder_ + "mail/" + kUser + "/";
    // Dovecot refuses to access mail as root, so a root test run hands the
    // Maildir to Dovecot's own system user.
    mailUid_ = ::getuid();
    mailGid_ = ::getgid();
    // When no dovecot user exists, root keeps the Maildir.
    if (mailUid_ == 0) {
        if (passwd* pw = ::getpwnam("dovecot")) {
            mailUid_ = pw->pw_uid;
            mailGid_ = pw->pw_gid;
        }
    }
    for (const char* sub : {"new", "cur", "tmp"}) CreateDirs(maildir_ + sub);
    // The results of chown are ignored. For an ordinary user the owner is already the current
    // user, so nothing changes.
    for (const std::string& d : {folder_ + "mail", maildir_, maildir_ + "new", maildir_ + "cur", maildir_ + "tmp"})
        (void)::chown(d.c_str(), mailUid_, mailGid_);
}

cDovecotServer::~cDovecotServer()
{
    Stop();
    // The server is stopped first so that it is not writing into the tree while the tree is
    // removed.
    RemoveTree(folder_);
}

void cDovecotServer::UseTls(const std::string& certFile, const std::string& keyFile)
{
    certFile_ = certFile;
    keyFile_ = keyFile;
}

bool cDovecotServer::Start()
{
    port_ = FreeLoopbackPort();
    // A second port is taken only when a certificate was set. Otherwise the pop3s listener gets
    // port 0, which leaves it unused.
    tlsPort_ = certFile_.empty() ? 0 : FreeLoopbackPort();
    const bool root = ::getuid() == 0;
    const std::string self = UserName(::getuid());
    // As root, the unprivileged processes use the system users Dovecot's
    // package creates; otherwise everything runs as the current user.
    std::string internalUser = root && UserExists("dovecot") ? "dovecot" : self;
    std::string loginUser = root && UserExists("dovenull") ? "dovenull" : self;

    std::ofstream pw(folder_ + "passwd");
    // Each line reads user:{PLAIN}password:uid:gid::home. The empty field is the gecos, and the
    // plain scheme is what lets APOP and CRAM-MD5 work from the stored password.
    pw << kUser << ":{PLAIN}" << kPassword << ":" << mailUid_ << ":" << mailGid_ << "::" << folder_ << "mail/"
       << kUser << "\n";
    pw.close();
    ::chmod((folder_ + "passwd").c_str(), 0644);

    std::ofstream conf(folder_ + "dovecot.conf");
    // Sockets, state and log all live under the temporary folder. A failure delay of 0 keeps
    // wrong-password tests fast. A first valid uid of 1 admits any non-root owner. The UIDL format
    // is built from the message UID and UIDVALIDITY, so ids stay the same from one session to the
    // next.
    conf << "base_dir = " << folder_ << "run\n"
         << "state_dir = " << folder_ << "state\n"
         << "log_path = " << folder_ << "dovecot.log\n"
         << "protocols = pop3\n"
         << "listen = 127.0.0.1\n"
         << (certFile_.empty() ? std::string("ssl = no\n")
                               : "ssl = yes\nssl_cert = <" + certFile_ + "\nssl_key = <" + keyFile_ + "\n")
         << "disable_plaintext_auth = no\n"
         << "auth_mechanisms = " << mechanisms_ << "\n"
         << "auth_failure_delay = 0\n"
         << "default_internal_user = " << internalUser << "\n"
         << "default_internal_group = " << GroupName(::getgid()) << "\n"
         << "default_login_user = " << loginUser << "\n"
         << "first_valid_uid = 1\n"
         << "first_valid_gid = 1\n"
         << "mail_location = maildir:" << folder_ << "mail/%u\n"
         << "pop3_uidl_format = %08Xu%08Xv\n"
         << "passdb {\n  driver = passwd-file\n  args = " << folder_ << "passwd\n}\n"
         << "userdb {\n  driver = passwd-file\n  args = " << folder_ << "passwd\n}\n"
         << "service pop3-login {\n  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " << port_
         << "\n  }\n  inet_listener pop3s {\n    address = 127.0.0.1\n    port = " << tlsPort_
         << (tlsPort_ ? "\n    ssl = yes" : "") << "\n  }\n}\n"
         << "service imap-login {\n  inet_listener imap {\n    port = 0\n  }\n}\n"
         << "service stats {\n  unix_listener stats-reader {\n    mode = 0666\n  }\n"
         << "  unix_listener stats-writer {\n    mode = 0666\n  }\n}\n";
    // Only root may chroot; an ordinary user's login processes stay put.
    if (!root) conf << "service pop3-login {\n  chroot =\n}\nservice anvil {\n  chroot =\n}\n";
    // The file is flushed and closed before dovecot reads it.
    conf.close();
    ::chmod((folder_ + "dovecot.conf").c_str(), 0644);

    // -F keeps dovecot in the foreground, so the child process is the server itself and Stop
    // signals the right pid.
    if (!process_.Start({FindDovecot(), "-F", "-c", folder_ + "dovecot.conf"}, folder_ + "stdout.log")) {
        error_ = "cannot start dovecot";
        return false;
    }
    // The server gets 10 s to send +OK. On a timeout, both logs go into the error and the process
    // is stopped, so a failed Start leaves nothing running.
    if (!WaitForGreeting(port_, "+OK", 10000)) {
        std::string log, out;
        ReadWholeFile(folder_ + "dovecot.log", log);
        ReadWholeFile(folder_ + "stdout.log", out);
        error_ = "dovecot did not answer on port " + std::to_string(port_) + ":\n" + out + log;
        Stop();
        return false;
    }
    return true;
}

void cDovecotServer::Stop()
{
    process_.Stop();
}

void cDovecotServer::AddMessage(const std::string& text)
{
    // added_ makes each name unique and increasing. For example, the third call gives
    // 1000000003.M000003P followed by the pid, and the leading number sets the server's numbering.
    ++added_;
    char name[96];
    // Dovecot numbers new mail in the order of the names' leading times.
    std::snprintf(name, sizeof name, "%010d.M%06dP%d.quillmoor-test", 1000000000 + added_, added_, (int)::getpid());
    // The message is written in tmp and then renamed into new, as Maildir delivery works, so the
    // server never sees a half-written file.
    std::string tmp = maildir_ + "tmp/" + name;
    std::ofstream f(tmp, std::ios::binary);
    f.write(text.data(), (std::streamsize)text.size());
    f.close();
    (void)::chown(tmp.c_str(), mailUid_, mailGid_);
    RenamePath(tmp, maildir_ + "new/" + name);
}

void cDovecotServer::ClearMailbox()
{
    // Only delivered (new) and seen (cur) messages are removed. added_ is not reset, so later
    // names still sort after earlier ones.
    for (const char* sub : {"new/", "cur/"})
        for (const auto& e : ListDirectory(maildir_ + sub))
            if (!e.IsDir) RemoveFile(maildir_ + sub + e.Name);
}

int cDovecotServer::StoredMessageCount() const
{
    return CountFiles(maildir_ + "new/") + CountFiles(maildir_ + "cur/");
}

std::string cDovecotServer::Log() const
{
    std::string log;
    ReadWholeFile(folder_ + "dovecot.log", log);
    return log;
}

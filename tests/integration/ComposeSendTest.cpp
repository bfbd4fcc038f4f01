// Writing a reply with two attachments and sending it at once, end to end:
// quillmoor-cli against the aiosmtpd server, and Python's email package
// reading what arrived.

#include "SmtpServer.h"

#include "base/Files.h"
#include "base/TextUtils.h"
#include "people/Account.h"
#include "support/CliRunner.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>

using nlohmann::json;

namespace {

// Python's reading of a received message: subject, plain body and every
// attachment's file name with its bytes in hex.
json ParseWithPython(const std::string& path)
{
    // The script is written next to the message and run with python3, so the message is checked by
    // an independent MIME reader. get_body picks the plain part. iter_attachments keeps the parts
    // in order, and get_payload(decode=True) undoes the transfer encoding so the bytes can be
    // compared.
    const std::string script =
        "import email, email.policy, json, sys\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
        "print(json.dumps({'subject': m['subject'], 'to': m['to'], 'body': m.get_body(('plain',)).get_content(),\n"
        "  'attachments': [[p.get_filename(), p.get_payload(decode=True).hex()] for p in m.iter_attachments()]}))\n";
    const std::string scriptPath = path + ".py";
    WriteTestFile(scriptPath, script);
    std::string out;
    // Both paths are wrapped in single quotes so that a path with blanks stays one shell argument.
    FILE* p = ::popen(("python3 '" + scriptPath + "' '" + path + "'").c_str(), "r");
    if (!p) return {};
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    // Parsing with exceptions off gives a discarded value instead of throwing when python printed
    // nothing or failed. The caller's is_object check then prints the raw message instead of
    // aborting.
    return json::parse(out, nullptr, false);
}

// Gives lowercase hex, two digits per byte with the high nibble first, the same form as Python's
// bytes.hex(). For example, byte 0xA7 gives "a7".
std::string Hex(const std::string& bytes)
{
    static const char* d = "0123456789abcdef";
    std::string h;
    for (unsigned char c : bytes) {
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}

}  // namespace

TEST(ComposeSend, ReplyWithTwoAttachmentsReachesTheServerAndMarksTheOriginal)
{
    cSmtpServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    cTestHome home;
    cAccountSettings s;
    s.Name = "Ann Author";
    s.Email = "ann@work.org";
    s.SMTPAddr = "127.0.0.1";
    s.SMTPPort = std::to_string(server.Port());
    s.SMTPAuth = 1;
    s.SMTPUserName = cSmtpServer::kUser;
    s.SMTPPassword = cSmtpServer::kPassword;
    s.SMTPTimeout = "10";
    // The account points at the local test server, with authentication on and the test server's
    // fixed credentials.
    ASSERT_TRUE(SaveAccountSettings("Work", s));

    WriteTestFile(home / "in.eml", "From: Bob <bob@x.org>\r\nTo: ann@work.org\r\nSubject: Budget\r\n\r\nNumbers?\r\n");
    auto add = RunCli({"mailbox", "add", "Work/Inbox", home / "in.eml"});
    ASSERT_EQ(add.ExitCode, 0) << add.Err;
    // mailbox add prints the new message's id. Trimming the control characters drops the trailing
    // newline, so the path names the stored message.
    const std::string src = "Work/Inbox/" + std::string(TrimControls(add.Out));

    std::string binary;
    // Because 7 is odd, i*7 % 256 runs through every byte value, including NUL and bytes above
    // 127. For example, i=37 gives 259 % 256 = 3. The attachment must therefore come through its
    // transfer encoding byte for byte.
    for (int i = 0; i < 3000; ++i) binary += (char)(i * 7 % 256);
    const std::string utf8Name = home / "Bericht \xc3\xbc\xc3\x9f \xe2\x82\xac.txt";  // "Bericht üß €.txt"
    WriteTestFile(home / "data.bin", binary);
    WriteTestFile(utf8Name, "Gr\xc3\xbc\xc3\x9f" "e\r\n");

    auto r = RunCli({"reply", src, "--body-stdin", "--attach", home / "data.bin", "--attach", utf8Name, "--send-now"},
                    "Here they are: 42 \xe2\x82\xac.\n");
    ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    // The task's own status lines come first; the reference is the last line.
    std::string last = r.Out.substr(0, r.Out.size() - 1);
    // The final newline was dropped above, so the text after the last remaining newline is the
    // JSON line. With a single line, rfind gives npos, npos+1 wraps to 0, and the whole text is
    // kept.
    last = last.substr(last.rfind('\n') + 1);
    EXPECT_EQ(json::parse(last)["sent"], true) << r.Out;

    auto received = server.Received();
    ASSERT_EQ(received.size(), 1u);
    // The only recipient is the sender of the message being answered.
    EXPECT_EQ(received[0].RcptTos, std::vector<std::string>{"bob@x.org"});
    WriteTestFile(home / "received.eml", received[0].Data);
    json parsed = ParseWithPython(home / "received.eml");
    ASSERT_TRUE(parsed.is_object()) << received[0].Data;
    EXPECT_EQ(parsed["subject"], "Re: Budget");
    EXPECT_EQ(parsed["to"], "bob@x.org");
    const std::string body = parsed["body"];
    EXPECT_NE(body.find("> Numbers?"), std::string::npos) << body;
    EXPECT_NE(body.find("Here they are: 42 \xe2\x82\xac."), std::string::npos) << body;
    ASSERT_EQ(parsed["attachments"].size(), 2u);
    EXPECT_EQ(parsed["attachments"][0][0], "data.bin");
    EXPECT_EQ(parsed["attachments"][0][1], Hex(binary));
    EXPECT_EQ(parsed["attachments"][1][0], "Bericht \xc3\xbc\xc3\x9f \xe2\x82\xac.txt");
    EXPECT_EQ(parsed["attachments"][1][1], Hex("Gr\xc3\xbc\xc3\x9f" "e\r\n"));

    // Filed in Sent, gone from Unsent, the original marked replied.
    auto sent = RunCli({"mailbox", "list", "Work/Sent"});
    // Exactly one listed line means exactly one message was filed in Sent.
    EXPECT_EQ(std::count(sent.Out.begin(), sent.Out.end(), '\n'), 1) << sent.Out << sent.Err;
    EXPECT_NE(sent.Out.find("\"subject\":\"Re: Budget\""), std::string::npos);
    auto unsent = RunCli({"mailbox", "list", "Work/Unsent"});
    EXPECT_EQ(unsent.Out, "");
    // The Inbox holds only the one added message, so its listing parses as a single JSON object.
    json original = json::parse(RunCli({"mailbox", "list", "Work/Inbox"}).Out);
    EXPECT_EQ(original["replied"], 1);
}

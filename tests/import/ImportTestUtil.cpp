/*
 * Builds the raw fixture messages and the helpers that reduce a stored cMessage to what a round
 * trip must keep. FixtureMessages returns three raw texts in a fixed order: an LF plain message, a
 * multipart/alternative with encoded-word headers, and a CRLF multipart/mixed. The mixed message
 * carries a base64 attachment whose bytes come from AllBytes. KeptHeaderLines and AttachmentFiles
 * let two mailboxes be compared field by field, with attachments read from each side's own folder.
 * MailboxPath puts each test mailbox under App().Loc.MailFolder.
 */
#include "ImportTestUtil.h"

#include "base/Files.h"
#include "base/TextUtils.h"
#include "message/Base64.h"

std::string AllBytes()
{
    std::string s;
    // i runs from 0 to 255, so each byte value appears once, NUL included. The string appends by
    // char, not by C string, so the zero byte is kept.
    for (int i = 0; i < 256; ++i) s += (char)i;
    // Two copies are followed by CR LF, a lone LF, a lone CR and a tail: 2 × 256 + 7 = 519 bytes.
    // Any line-ending conversion inside a binary attachment would therefore show as a mismatch.
    return s + s + "\r\n\n\rend";
}

std::vector<std::string> FixtureMessages()
{
    // LF line ends and a header folded with a tab. Body lines begin with "From " and ">From ",
    // which an mbox writer must quote and a reader must unquote. Trailing blanks and '=' signs
    // must come back unchanged.
    const std::string plain =
        "Return-Path: <ann@example.org>\n"
        "Received: from mx.example.org by mail.example.net; Thu, 4 Jan 2024 10:00:01 +0100\n"
        "From: Ann Example <ann@example.org>\n"
        "To: bob@example.net\n"
        "Subject: Plain, with From lines\n"
        "Date: Thu, 4 Jan 2024 10:00:00 +0100\n"
        "Message-ID: <plain-1@example.org>\n"
        "X-Long: a header that is folded\n"
        "\tover two lines\n"
        "\n"
        "Hello Bob,\n"
        "\n"
        "From here on the text must stay as it is.\n"
        ">From a quoted line, too.\n"
        "Trailing blanks   \n"
        "A line with =_ in it and a = sign.\n";
    // Encoded words in From and Subject, a quoted-printable ISO-8859-1 part with one line longer
    // than 76 characters, and a raw UTF-8 HTML part. The HTML literal is split after \x9F because
    // a following "e" would otherwise be read as part of that hex escape.
    const std::string alternative =
        "From: =?UTF-8?Q?J=C3=B6rg?= <joerg@example.de>\n"
        "To: ann@example.org\n"
        "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\n"
        "Date: Fri, 5 Jan 2024 11:30:00 +0000\n"
        "Message-ID: <alt-2@example.de>\n"
        "MIME-Version: 1.0\n"
        "Content-Type: multipart/alternative; boundary=\"xyz\"\n"
        "\n"
        "--xyz\n"
        "Content-Type: text/plain; charset=iso-8859-1\n"
        "Content-Transfer-Encoding: quoted-printable\n"
        "\n"
        "Gr=FC=DFe aus K=F6ln, and a very long line that goes on and on and on and on and on and on and on past "
        "the seventy-six characters of a quoted-printable line.\n"
        "--xyz\n"
        "Content-Type: text/html; charset=utf-8\n"
        "\n"
        "<html><body><p>Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln</p></body></html>\n"
        "--xyz--\n";
    // 519 bytes make 173 base64 groups, so 692 characters.
    const std::string bin = Base64Encode(AllBytes());
    std::string wrapped;
    // Cuts the text into 76-character lines ending in CRLF: nine full lines and one of 8
    // characters. The last line also ends in CRLF, so the boundary that follows starts on its own
    // line.
    for (size_t i = 0; i < bin.size(); i += 76) wrapped += bin.substr(i, 76) + "\r\n";
    // CRLF throughout, with the boundary parameter folded onto a second line. The outer part holds
    // a multipart/related (HTML pointing at an inline PNG by cid), the binary file, a text file
    // whose body starts with "From ", and a PDF with an RFC 2231 percent-encoded UTF-8 file name.
    // That gives four attachments.
    const std::string mixed =
        "From: Carla <carla@example.com>\r\n"
        "To: ann@example.org\r\n"
        "Subject: Files\r\n"
        "Date: Sat, 6 Jan 2024 09:15:00 -0500\r\n"
        "Message-ID: <mixed-3@example.com>\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed;\r\n"
        " boundary=\"outer\"\r\n"
        "\r\n"
        "--outer\r\n"
        "Content-Type: multipart/related; boundary=\"rel\"\r\n"
        "\r\n"
        "--rel\r\n"
        "Content-Type: text/html; charset=us-ascii\r\n"
        "\r\n"
        "<p>See <img src=\"cid:pic1@example.com\"></p>\r\n"
        "--rel\r\n"
        "Content-Type: image/png\r\n"
        "Content-ID: <pic1@example.com>\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "iVBORw0KGgo=\r\n"
        "--rel--\r\n"
        "--outer\r\n"
        "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
        "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n" +
        wrapped +
        "--outer\r\n"
        "Content-Type: text/plain; name=\"notes.txt\"\r\n"
        "Content-Disposition: attachment; filename=\"notes.txt\"\r\n"
        "\r\n"
        "From the notes\r\n"
        "line two\r\n"
        "--outer\r\n"
        "Content-Type: application/pdf\r\n"
        "Content-Disposition: attachment; filename*=utf-8''Bericht%20%C3%BC.pdf\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "JVBERi0xLjQK\r\n"
        "--outer--\r\n";
    // Callers rely on this order: FillSource sets flags by index, and tests read the
    // multipart/mixed message at index 2.
    return {plain, alternative, mixed};
}

// Plain concatenation, so MailFolder must already end with a path separator.
std::string MailboxPath(const std::string& name) { return App().Loc.MailFolder + name + ".idx"; }

std::vector<std::string> KeptHeaderLines(const cMessage& m)
{
    std::vector<std::string> out;
    // Carries over to continuation lines, so a folded field is kept or dropped as a whole. The "
    // boundary=..." line of a folded Content-Type goes out with its field.
    bool dropping = false;
    for (const std::string& l : m.HeaderLines()) {
        // A line starting with a space or tab continues the field before it.
        if (!l.empty() && (l[0] == ' ' || l[0] == '\t')) {
            if (!dropping) out.push_back(l);
            continue;
        }
        // Matching ignores case. "Content-" has no colon, so it catches every Content-* field.
        dropping = StartsWithNoCase(l, "Content-") || StartsWithNoCase(l, "MIME-Version:") ||
                   StartsWithNoCase(l, "Status:") || StartsWithNoCase(l, "X-Status:");
        if (!dropping) out.push_back(l);
    }
    return out;
}

std::vector<cAttachmentFile> AttachmentFiles(const cMessage& m, const std::string& folder)
{
    std::vector<cAttachmentFile> out;
    // One entry per AttachmentList index, in list order, so a comparison also fails when the same
    // files appear in another order.
    for (size_t i = 0; i < m.AttachmentList().size(); ++i) {
        std::string path = AttachmentPath(m, i, folder);
        std::string bytes;
        // An unreadable file becomes a marker naming its path instead of stopping the test. The
        // vector comparison then fails and shows which file was missing.
        if (!ReadWholeFile(path, bytes)) bytes = "<missing " + path + ">";
        // Only the file name is kept, not the folder. The same attachment saved under two
        // different attachment folders therefore compares equal.
        out.push_back({ExtractFileName(path), bytes, AttachmentContentId(m, i)});
    }
    return out;
}

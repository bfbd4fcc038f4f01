#pragma once
// The messages of the store benchmarks: what a received message typically
// holds, so that the mailbox figures of different benchmarks describe the
// same mailbox.

#include "base/Files.h"
#include "context/AppContext.h"
#include "message/Message.h"

#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

// A home folder of its own in /tmp for one benchmark run, removed at the
// end; box names the mailbox "Bench" in its Mail folder.
struct cBenchFolder {
    std::string dir;
    std::string box;
    cBenchFolder()
    {
        char tmpl[] = "/tmp/qmbench-XXXXXX";
        dir = IncludeTrailingSlash(::mkdtemp(tmpl));
        InitLocations(dir);
        std::string error;
        if (!OpenSharedFiles(error)) std::abort();
        box = App().Loc.MailFolder + "Bench.idx";
    }
    ~cBenchFolder()
    {
        ReleaseShared();
        RemoveTree(ExcludeTrailingSlash(dir));
    }
    cBenchFolder(const cBenchFolder&) = delete;
    cBenchFolder& operator=(const cBenchFolder&) = delete;
};

// A received message of typical size: 14 header lines, a 40-line body
// (about 2.4 KB), an HTML part on every fourth, an attachment on every tenth.
inline cMessage RealisticMessage(int i, std::mt19937& rng)
{
    cMessage m(true);
    std::string n = std::to_string(i);
    m.SetSubject("Re: Quarterly planning meeting notes, item " + n);
    m.SetFrom("\"Someone Example\" <someone" + n + "@example.org>");
    m.SetFromName("Someone Example");
    m.SetFromAddress("someone" + n + "@example.org");
    m.SetTo("me@example.net");
    m.SetCc(i % 3 ? "" : "team@example.net, boss@example.net");
    m.SetMessageId("<" + n + ".1234567890@mail.example.org>");
    m.SetAccount("Work");
    m.Date = 45000 + i / 100.0;
    m.Read = (uint8_t)(rng() % 2);
    auto& h = m.HeaderLines();
    h = {"Return-Path: <someone" + n + "@example.org>",
         "Received: from mail.example.org (mail.example.org [192.0.2.1]) by mx.example.net with ESMTP id " + n,
         "\tfor <me@example.net>; Tue, 5 Mar 2024 14:07:09 +0100",
         "Date: Tue, 5 Mar 2024 14:07:09 +0100",
         "From: \"Someone Example\" <someone" + n + "@example.org>",
         "To: me@example.net",
         "Subject: Re: Quarterly planning meeting notes, item " + n,
         "Message-ID: <" + n + ".1234567890@mail.example.org>",
         "MIME-Version: 1.0",
         "Content-Type: text/plain; charset=UTF-8",
         "Content-Transfer-Encoding: 8bit",
         "X-Mailer: Example Mailer 4.2",
         "X-Priority: 3",
         "Organization: Example Org"};
    for (int l = 0; l < 40; ++l)
        m.BodyLines().push_back("Line " + std::to_string(l) + " of the message body with some ordinary words in it.");
    if (i % 4 == 0) {
        m.HasHtml = 1;
        for (int l = 0; l < 20; ++l) m.HtmlLines().push_back("<p>Paragraph " + std::to_string(l) + " of the HTML part.</p>");
    }
    if (i % 10 == 0) AddAttachmentLine(m, "2024/03/report-" + n + ".pdf");
    int64_t size = 0;
    for (auto* list : {&m.HeaderLines(), &m.BodyLines(), &m.HtmlLines()})
        for (auto& l : *list) size += (int64_t)l.size() + 2;
    m.Size = (int32_t)size;
    return m;
}

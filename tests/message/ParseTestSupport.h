/*
 * Each test built on ParseTest pins the parser's local zone to ZoneMinutesEast in SetUp, before
 * any parse, and clears it again in TearDown together with any injected parse fault, so no test
 * leaves either behind for the next. The home_ member is built and torn down with each fixture,
 * and the attachments that Saved reads come from its folder.
 */
#pragma once
// What the parser tests share: the fixture messages, LF-to-CR-LF text, and
// a fixture that parses into a fresh home folder with a pinned local zone.

#include "context/AppContext.h"
#include "base/TextUtils.h"
#include "message/Codecs.h"
#include "message/ParseMessage.h"
#include "store/MessageSettings.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <string>

inline const std::string kMessageData = std::string(QM_TEST_DATA_DIR) + "/messages/";

inline std::string Crlf(const std::string& s)
{
    std::string out;
    for (char c : s) {
        // Every LF gets a CR in front of it, so "a\nb" becomes "a\r\nb"; text that already holds
        // CR-LF would come out as CR-CR-LF, so callers pass bare-LF text.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

template <int ZoneMinutesEast>
class ParseTest : public ::testing::Test {
protected:
    void SetUp() override { SetZoneOverrideForTests(ZoneMinutesEast); }
    void TearDown() override
    {
        ClearZoneOverrideForTests();
        SetParseFaultForTests(nullptr);
    }
    cMessage ParseFixture(const std::string& name)
    {
        cMessage m(true);
        ParseMessageFile(kMessageData + name, m, ParseSettingsFromOptions());
        return m;
    }
    cMessage ParseText(const std::string& text)
    {
        cMessage m(true);
        ParseMessageText(text, m, ParseSettingsFromOptions());
        return m;
    }
    std::string Saved(const cMessage& m, size_t i)
    {
        // Reads the bytes the parser saved for attachment i from the attachments folder of the app
        // context.
        return ReadTestFile(AttachmentPath(m, i, App().Loc.AttachmentsFolder));
    }
    std::string Body(const cMessage& m) { return JoinLines(m.BodyLines()); }

    cTestHome home_;
};

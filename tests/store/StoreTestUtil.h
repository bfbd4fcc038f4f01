/*
 * Helpers for the store tests. MakeMessage builds a message with a fixed sender, recipient, date,
 * size and headers. ReadAt and PutAt copy a value of type T at a byte offset in a string.
 * cStoreHome is a test home with XDG_DATA_HOME pointed inside it.
 */
#pragma once
// Small helpers shared by the store suites.

#include "context/AppContext.h"
#include "message/Message.h"
#include "support/TestHome.h"

#include <cstdlib>
#include <cstring>
#include <string>

inline cMessage MakeMessage(const std::string& subject, cLineList body = {"Hi"})
{
    cMessage m(true);
    m.SetSubject(subject);
    m.SetFrom("Ann Example <ann@example.org>");
    m.SetFromName("Ann Example");
    m.SetFromAddress("ann@example.org");
    m.SetTo("bob@example.org");
    m.Date = 45000.5;
    m.Size = 1234;
    m.HeaderLines() = {"From: Ann Example <ann@example.org>", "Subject: " + subject};
    m.BodyLines() = std::move(body);
    return m;
}

template <typename T>
T ReadAt(const std::string& bytes, size_t at)
{
    // memcpy sidesteps alignment and aliasing rules; nothing checks bounds, so at + sizeof(T) must
    // not pass the end of bytes.
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

template <typename T>
void PutAt(std::string& bytes, size_t at, T v)
{
    // Overwrites bytes in place and never grows the string.
    std::memcpy(&bytes[at], &v, sizeof v);
}

// A home folder whose trash lies inside it.
struct cStoreHome : cTestHome {
    cStoreHome() { ::setenv("XDG_DATA_HOME", (Home() + "xdg").c_str(), 1); }
    // XDG_DATA_HOME is unset on destruction, not set back to any earlier value.
    ~cStoreHome() { ::unsetenv("XDG_DATA_HOME"); }
    // With the default name this gives MailFolder + "Box.idx".
    std::string Box(const std::string& name = "Box") const { return App().Loc.MailFolder + name + ".idx"; }
};

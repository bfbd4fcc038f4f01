#pragma once
// The challenge-response log-ins that keep the password off the wire: AUTH
// CRAM-MD5 (RFC 2195, for POP3 and SMTP) and POP3's APOP (RFC 1939).

#include <string>
#include <string_view>

// The decoded CRAM-MD5 answer: "user " followed by the lower-case hex
// HMAC-MD5 of the challenge keyed with the password. Base64 is the caller's.
std::string CramMd5Answer(std::string_view user, std::string_view password, std::string_view challenge);

// The "<...>" timestamp of a POP3 greeting, brackets included; empty when
// the greeting has none (the server does not offer APOP).
std::string ApopTimestamp(std::string_view greeting);
// The lower-case hex MD5 of timestamp followed by password.
std::string ApopDigest(std::string_view timestamp, std::string_view password);

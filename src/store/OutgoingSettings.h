#pragma once
// The settings that building outgoing mail takes, read from today's options,
// locations and the message's account.

#include "message/MailUtils.h"

cOutgoingSettings OutgoingSettingsFor(const cMessage& msg);

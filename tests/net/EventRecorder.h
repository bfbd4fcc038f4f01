/*
 * Records a TLiteSocket's error, read, write and disconnect events into public fields, in arrival
 * order, so a test can inspect them after each call. Hook assigns four lambdas that capture this,
 * so the recorder must outlive the socket's use of them. Assigning one of these handlers again
 * afterwards replaces the recorder's.
 */
#pragma once
// Records what a protocol client reports through its events, in order.

#include "net/LiteSocket.h"

#include <string>
#include <vector>

struct cEventRecorder {
    struct cError {
        int Kind;
        std::string Text;
    };
    std::vector<cError> Errors;
    std::vector<std::string> Log;  // "< " + text read, "> " + text written
    int Disconnects = 0;

    void Hook(TLiteSocket& s)
    {
        s.OnError = [this](TLiteSocket*, ErrorTypes kind, const std::string& text) {
            Errors.push_back({kind, text});
        };
        s.OnReadFromSocket = [this](TLiteSocket*, const std::string& t) { Log.push_back("< " + t); };
        s.OnWriteToSocket = [this](TLiteSocket*, const std::string& t) { Log.push_back("> " + t); };
        s.OnDisconnect = [this](TLiteSocket*) { ++Disconnects; };
    }

    std::string JoinedLog() const
    {
        std::string all;
        for (const auto& l : Log) all += l + "\n";
        return all;
    }
};

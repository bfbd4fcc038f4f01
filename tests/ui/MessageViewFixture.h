#pragma once
// Shared by the message view tests: a desktop that records what it was asked
// to open, and picture files.

#include "platform/Desktop.h"

#include <QBuffer>
#include <QImage>
#include <string>
#include <vector>

class cFakeDesktop : public cDesktopServices {
public:
    std::vector<std::string> Opened;
    void PlaySoundFile(const std::string&) override {}
    void OpenWithSystem(const std::string& target) override { Opened.push_back(target); }
    bool StartProgram(const std::string& program, const std::vector<std::string>&) override
    {
        Opened.push_back(program);
        return true;
    }
};

inline std::string PngBytes(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return data.toStdString();
}

#pragma once
// Sound playback, the desktop's open action and program start, with Qt.

#include "platform/Desktop.h"

#include <QObject>

class QSoundEffect;

class cQtDesktopServices : public QObject, public cDesktopServices {
    Q_OBJECT
public:
    void PlaySoundFile(const std::string& path) override;
    void OpenWithSystem(const std::string& target) override;
    bool StartProgram(const std::string& program, const std::vector<std::string>& args) override;

private:
    QSoundEffect* effect_ = nullptr;
};

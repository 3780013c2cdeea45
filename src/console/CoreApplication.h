#pragma once

#include <QCoreApplication>

// The application object a program without a window needs for Qt's local sockets and
// event loops (the channel), made once its own command line has been read: Qt is
// given the program's name alone.
class CoreApplication {
public:
    CoreApplication() = default;
    CoreApplication(const CoreApplication&) = delete;
    CoreApplication& operator=(const CoreApplication&) = delete;

private:
    // Qt keeps a reference to the count and the arguments for the object's life.
    int argc_ = 1;
    char name_[8] = "quorvel";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication application_{argc_, argv_};
};

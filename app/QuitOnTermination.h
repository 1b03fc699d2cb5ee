#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into an orderly QCoreApplication::quit(), so that a session
// manager or a terminal's Ctrl+C closes the window the same way its close button does.
class QuitOnTermination : public QObject
{
    Q_OBJECT

public:
    explicit QuitOnTermination(QObject* parent = nullptr);
    ~QuitOnTermination() override;

private:
    void handleSignal();

    QSocketNotifier* notifier = nullptr;
};

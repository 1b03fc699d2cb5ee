#include "Draw.h"
#include "StartupSequence.h"
#include "TerminationSignals.h"
#include "UserPrompt.h"
#include "WidgetPrompts.h"
#include "WorkFolder.h"

#include <QApplication>
#include <QtGlobal>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuorvexWorkshop"));
    QApplication::setOrganizationName(QStringLiteral("QuorvexWorkshop"));

    WidgetPrompts prompts;
    QString problem;
    if (!WorkFolder::enter(WorkFolder::location(), &problem)) {
        UserPrompt::critical(nullptr, QStringLiteral("QuorvexWorkshop"), problem);
        return 1;
    }

    // A session manager's SIGTERM or a terminal's Ctrl+C closes the window as its close button
    // does, without the question: a job under way is stopped safely first.
    TerminationSignals terminationSignals;
    Draw window;
    QObject::connect(&terminationSignals, &TerminationSignals::received, &window, &Draw::CloseSafely);
    StartupSequence().run(&window);
    window.OfferLastProject();
    qInfo("QuorvexWorkshop: main window shown");
    return app.exec();
}

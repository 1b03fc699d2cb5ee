#include "Draw.h"
#include "StartupSequence.h"
#include "TerminationSignals.h"
#include "UserPrompt.h"
#include "WidgetPrompts.h"
#include "WorkFolder.h"

#include <QApplication>
#include <QFileInfo>
#include <QtGlobal>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuorvexWorkshop"));
    QApplication::setOrganizationName(QStringLiteral("QuorvexWorkshop"));

    // Taken before the work folder becomes the current one.
    const QStringList arguments = QApplication::arguments().mid(1);
    const QString project = arguments.isEmpty() ? QString() : QFileInfo(arguments.first()).absoluteFilePath();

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
    // A project named on the command line (a file manager's "open with") is opened at once;
    // otherwise the last one is offered.
    if (!project.isEmpty())
        window.LoadProject(project);
    else
        window.OfferLastProject();
    qInfo("QuorvexWorkshop: main window shown");
    return app.exec();
}

#include "Draw.h"
#include "QuitOnTermination.h"
#include "StartupSequence.h"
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

    QuitOnTermination quitOnTermination;
    Draw window;
    StartupSequence().run(&window);
    qInfo("QuorvexWorkshop: main window shown");
    return app.exec();
}

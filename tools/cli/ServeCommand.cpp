// The `serve` subcommand: the host beside the machine. It runs the job session on the machine's
// port and serves the page and the API to browsers on the network, until it is told to stop.
#include "CliContext.h"
#include "Commands.h"

#include "AccessToken.h"
#include "EventHub.h"
#include "HostCore.h"
#include "HostSettings.h"
#include "HttpFront.h"
#include "IniSettings.h"
#include "JobSettings.h"
#include "LinkConfig.h"
#include "TerminationWatch.h"
#include "WorkFolder.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <unistd.h>

namespace {

// The command line wins over the stored settings for the device and the upload limit. An invalid
// --max-upload-mb gives Usage, and an invalid stored value gives Failure. For example, 200 becomes
// 200 × 1024 × 1024 = 209715200 bytes. With neither given, the HostSettings default stays.
bool readSettings(const QCommandLineParser& parser, HostSettings* settings, int* code)
{
    QString problem;
    if (parser.isSet("listen") && !settings->setListen(parser.value("listen"), &problem)) {
        *code = CliContext::refuse(problem, CliContext::Usage);
        return false;
    }
    settings->allowedHosts = parser.values("allow-host");
    settings->device =
        parser.isSet("port") ? parser.value("port") : IniSettings::configText(QStringLiteral("port"));
    // Read from QDir::current(), so this must run after WorkFolder::enter.
    settings->maxPictureMegapixels = JobSettings::fromConfig(QDir::current()).maxPictureMegapixels;
    const QString stored = IniSettings::configText(QStringLiteral("max_upload_mb"));
    const QString given = parser.isSet("max-upload-mb") ? parser.value("max-upload-mb") : stored;
    if (!given.isEmpty()) {
        bool ok = false;
        const double mb = given.toDouble(&ok);
        if (!ok || !(mb > 0) || mb > 100000) {
            *code = CliContext::refuse(
                QStringLiteral(
                    "max_upload_mb must be a number of megabytes above 0 and at most 100000, not \"%1\".")
                    .arg(given),
                parser.isSet("max-upload-mb") ? CliContext::Usage : CliContext::Failure);
            return false;
        }
        settings->maxUploadBytes = qint64(mb * 1024 * 1024);
    }
    return true;
}

} // namespace

namespace Commands {

int serve(const QStringList& args)
{
    // Before any thread starts, so that every thread leaves these signals to the event loop.
    TerminationWatch termination;

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Run the machine from a browser: the job session on the machine's serial port, and the page and its "
        "API over HTTP. Prints the page's address and the access token on its first line. Ctrl-C or SIGTERM "
        "ends a running job the safe way, tool off, before it exits.");
    parser.addOption({"listen",
                      "Address and port to listen on (default 127.0.0.1:8080, this computer only). Give the "
                      "computer's network address, or 0.0.0.0, to be reached from other devices.",
                      "ADDRESS:PORT"});
    parser.addOption({"port", "Serial device of the machine (default: the stored port).", "DEVICE"});
    parser.addOption({"allow-host", "A further name the page is reached by (repeatable).", "NAME"});
    parser.addOption(
        {"max-upload-mb", "Largest upload, MB (default: the stored max_upload_mb, else 200).", "MB"});
    int code = 0;
    if (!parse(parser, args, 0, &code))
        return code;

    QString problem;
    const QString work = WorkFolder::location();
    // Entered before readSettings, because the settings are read from the work folder.
    if (!WorkFolder::enter(work, &problem))
        return CliContext::refuse(problem, CliContext::Failure);
    HostSettings settings;
    if (!readSettings(parser, &settings, &code))
        return code;
    // A machine setting that is wrong would make the wrong off-command: nothing starts with one.
    const LinkSettings link = LinkConfig::read(&problem);
    if (!problem.isEmpty())
        return CliContext::fail(QDir(work).filePath(QStringLiteral("Config.ini")), problem);
    AccessToken token;
    if (!token.load(work, &problem))
        return CliContext::refuse(problem, CliContext::Failure);

    // hub, core and front are built in this order, each later one holding pointers to the earlier
    // ones. They are destroyed in reverse order when serve returns.
    EventHub hub(settings.maxEventClients, settings.clientQueueBytes);
    HostCore core(settings, work, link, &hub);
    HttpFront front(settings, token, &hub, &core);
    if (!front.bind(&problem))
        return CliContext::refuse(problem, CliContext::Failure);
    std::printf("%s token %s\n", qPrintable(settings.url(front.port())), token.text().constData());
    // The flush pushes the address line out before dup2 sends later standard output to standard
    // error.
    std::fflush(stdout);
    // Standard output carries that line only; what the job's writers print goes to the log.
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    if (settings.device.isEmpty())
        CliContext::note(QStringLiteral("No serial device is set: give --port DEVICE to drive a machine."));
    front.start();

    // A second signal only prints a note. The first one stops the core, then the HTTP front, then
    // the event loop, each in the callback of the one before. The lambdas capture these locals by
    // reference, which holds because exec runs inside this function.
    bool stopping = false;
    QObject::connect(&termination, &TerminationWatch::terminationRequested, &core, [&](int) {
        if (stopping) {
            CliContext::note(
                QStringLiteral("Still ending the job the safe way; the host exits when the tool is off."));
            return;
        }
        stopping = true;
        CliContext::note(
            QStringLiteral("Stopping: a running job is cancelled, tool off, before the host exits."));
        core.stop([&] { front.stop([] { QCoreApplication::quit(); }); });
    });
    // Any nonzero status from the event loop becomes Failure.
    return QCoreApplication::exec() == 0 ? CliContext::Success : CliContext::Failure;
}

} // namespace Commands

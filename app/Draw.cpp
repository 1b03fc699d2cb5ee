#include "Draw.h"

#include "AtomicOutput.h"
#include "BedCheck.h"
#include "BedDock.h"
#include "BedItem.h"
#include "BedItemList.h"
#include "BedItemPanel.h"
#include "BedSceneSync.h"
#include "CPSerialPort.h"
#include "FrameCommands.h"
#include "FrontEnd.h"
#include "GcodeEstimate.h"
#include "GcodeJob.h"
#include "GcodeNumber.h"
#include "GcodeSanity.h"
#include "ImgBinaryEdit.h"
#include "IniSettings.h"
#include "JogCommands.h"
#include "JobMonitor.h"
#include "JobPreviewer.h"
#include "JobTimeLeft.h"
#include "LastProject.h"
#include "LineEditHistory.h"
#include "LinkConfig.h"
#include "MachineConfig.h"
#include "PGraphicsScene.h"
#include "PhotoSettings.h"
#include "ProjectFormat.h"
#include "RenderForm.h"
#include "SettingsCheck.h"
#include "ThreadedSession.h"
#include "UserPrompt.h"
#include "WorkProgress.h"
#include "ui_Draw.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDockWidget>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTranslator>

#include <cmath>
#include <limits>

namespace {

// The export settings fields and the Config.ini keys they are stored under.
struct SettingsField
{
    // Name of the Config.ini entry; CurrentMachine also passes the typed value to
    // MachineConfig::read under this key.
    const char* key;
    // Pointer to a member of Ui::Draw, so one table serves for filling the fields and for reading
    // them back through ui.
    QLineEdit* Ui::Draw::*edit;
};

// LoadSettings fills these eight fields and CurrentMachine reads them. Each key must match the key
// its editingFinished handler writes, "crue_speed" included.
const SettingsField settingsFields[] = {
    {"laser_on", &Ui::Draw::lineLaserOn},    {"laser_off", &Ui::Draw::lineLaserOff},
    {"cnc_on", &Ui::Draw::lineCNCOn},        {"cnc_off", &Ui::Draw::lineCNCOff},
    {"travel_speed", &Ui::Draw::lineTravel}, {"crue_speed", &Ui::Draw::lineCureSpeed},
    {"cnc_feed_z", &Ui::Draw::lineCNCFeedZ}, {"cnc_travel_z", &Ui::Draw::lineCNCTravelZ},
};

} // namespace

// The order matters: the window is registered with UserPrompt before any component can prompt, and
// the components exist before LoadSettings, whose radio handlers call ApplyLinkSettings through
// sender and show or hide frame_grayout.
Draw::Draw(QWidget* parent) : QMainWindow(parent), ui(new Ui::Draw)
{
    ui->setupUi(this);
    UserPrompt::setMainWindow(this);
    AssembleComponents();
    LoadSettings();
    // Translation comes after the components because it retranslates serialPanel and binaryEdit.
    InstallTranslation();
    setWindowTitle(tr("QuorvexWorkshop"));
}

bool Draw::workRunning() const
{
    // The null checks let this be asked after the destructor has already released runner.
    return (runner && runner->busy()) || (binaryEdit && binaryEdit->finishing());
}

Draw::~Draw()
{
    // Work still running is told to stop and waited for before anything it uses goes.
    runner.reset();
    if (streamed)
        streamed->cancel();
    // The join comes after the cancel so the streaming thread can return. A std::thread that is
    // still joinable when it is destroyed terminates the program.
    JoinStreamer();
    // The bed's views go before the bed itself and the scene they show it on.
    delete bedSync;
    delete bedDock;
    UserPrompt::setMainWindow(nullptr);
    // ui is the raw pointer created in the initializer list, and it is deleted last.
    delete ui;
}

void Draw::AssembleComponents()
{
    // Created without a parent. It is placed in the window once it is added to serialLayout and
    // that layout is set on ui->serial.
    serialPanel = new CPSerialPort(nullptr);
    sender = new FrontEnd(this, serialPanel);
    // The editor is a separate top-level window owned by this unique_ptr, not by Qt's parent tree.
    binaryEdit = std::make_unique<ImgBinaryEdit>(nullptr);
    // Closing the main window ends the program even while the editor is open.
    binaryEdit->setAttribute(Qt::WA_QuitOnClose, false);
    auto* serialLayout = new QHBoxLayout;
    renderForm = new RenderForm(this);
    runner = std::make_unique<WorkRunner>(this);

    // The window's commands reach the front end as these signals, not as direct calls.
    connect(this, &Draw::Sig_toarduino, sender, &FrontEnd::SlotUIWrite);
    connect(this, &Draw::Sig_print, sender, &FrontEnd::SlotPrint);
    connect(this, &Draw::Sig_recover, sender, &FrontEnd::SlotRecov);
    connect(this, &Draw::Sig_stop, sender, &FrontEnd::SlotStop);
    connect(this, &Draw::Sig_cancle, sender, &FrontEnd::SlotCancle);
    connect(sender, &FrontEnd::Sig_connected, this, &Draw::SlotConnected);
    // The session sits behind the front end, and its signals are connected straight to the window.
    ThreadedSession* session = sender->session();
    connect(session, &ThreadedSession::errorOccurred, this, &Draw::SlotSessionError);
    connect(session, &ThreadedSession::jobFinished, this, &Draw::SlotJobFinished);
    // Both handlers run on each state change. One sets which buttons are usable; the other shows a
    // waiting finished-job message or retries a deferred close.
    connect(session, &ThreadedSession::stateChanged, this, &Draw::UpdateMachineControls);
    connect(session, &ThreadedSession::stateChanged, this, &Draw::SessionSettled);
    // The front end has the current link settings before the first state is shown.
    ApplyLinkSettings();
    // At this point spinFromLine and btnFrame do not exist yet, which is why UpdateMachineControls
    // tests them for null. The second call after AddCheckControls covers them too.
    UpdateMachineControls();

    ui->svglayout->addWidget(renderForm);
    serialLayout->addWidget(serialPanel);
    ui->serial->setLayout(serialLayout);

    // The job's progress, the machine's state and the console fill the controller tab below
    // the manual controls.
    jobMonitor = new JobMonitor(ui->Tab3);
    // Inserted just before the layout's last item with stretch 1. The spacer is then removed so
    // the monitor takes the height it held.
    ui->verticalLayout_2->insertWidget(ui->verticalLayout_2->count() - 1, jobMonitor, 1);
    ui->verticalLayout_2->removeItem(ui->verticalSpacer);
    // Attaches the history to the command field; the return handler feeds it each line sent.
    commandHistory = new LineEditHistory(ui->lineEditGcodeLine);
    AddCheckControls();
    ConnectJobMonitor();
    UpdateMachineControls();
    // The bed comes last because it reads the scene's bed size, which AddCheckControls has just
    // set from Config.ini.
    AssembleBed();
}

void Draw::AssembleBed()
{
    // on_file_clicked passes these limits to every new item, so a picture is measured against this
    // bed size and megapixel cap.
    BedLimits limits;
    limits.bed = renderForm->workScene()->bedSize();
    limits.maxPictureMegapixels = JobSettings::fromConfig(QDir::current()).maxPictureMegapixels;
    bed.setLimits(limits);
    // bedSync and bedDock are deleted by hand in the destructor, before the bed member they refer
    // to is destroyed.
    bedSync = new BedSceneSync(&bed, renderForm->workScene(), this);
    bedDock = new BedDock(&bed, this);
    auto* dock = new QDockWidget(tr("Bed"), this);
    dock->setObjectName(QStringLiteral("dockBed"));
    // Without the Closable feature the dock can be moved or floated but not closed.
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    dock->setWidget(bedDock);
    addDockWidget(Qt::RightDockWidgetArea, dock);

    // The list and the work area select the same items; the panel edits them.
    connect(bedSync, &BedSceneSync::selectionChanged, this, [this] { ShowSelection(bedSync->selectedIds()); });
    connect(bedDock->list(), &BedItemList::selectionEdited, this,
            [this] { ShowSelection(bedDock->list()->selectedIds()); });
    const auto refused = [this](const QString& problem) { UserPrompt::warning(this, tr("提示"), problem); };
    connect(bedSync, &BedSceneSync::placementRefused, this, refused);
    connect(bedDock->settings(), &BedItemPanel::refused, this, refused);
    // A delete request from the scene takes the same path as the Delete button, so the bed and the
    // scene drop the same items.
    connect(renderForm->workScene(), &PGraphicsScene::deleteRequested, this, &Draw::on_btndelete_clicked);
    connect(bedDock->clearButton(), &QPushButton::clicked, this, &Draw::ClearBed);
    connect(bedDock->saveProjectButton(), &QPushButton::clicked, this, &Draw::SaveProject);
    connect(bedDock->openProjectButton(), &QPushButton::clicked, this, &Draw::OpenProject);
    // Any change of the bed changes the job.
    connect(&bed, &BedDocument::itemAdded, this, &Draw::ClearPreview);
    connect(&bed, &BedDocument::itemRemoved, this, &Draw::ClearPreview);
    connect(&bed, &BedDocument::itemChanged, this, &Draw::ClearPreview);
    connect(&bed, &BedDocument::itemMoved, this, &Draw::ClearPreview);
}

// One id list is set on the scene, the list and the settings panel, so all three agree whichever
// view started the change.
void Draw::ShowSelection(const QList<int>& ids)
{
    bedSync->select(ids);
    bedDock->list()->select(ids);
    bedDock->settings()->showItems(ids);
}

// The scene's selection is the one consulted; ShowSelection keeps the list equal to it.
QList<int> Draw::SelectedItemIds() const
{
    return bedSync->selectedIds();
}

// Ids come in bed.jobOrder's order: the whole bed, or only the selected items when "selected only"
// is checked.
QList<int> Draw::JobItemIds() const
{
    if (!bedDock->selectedOnly()->isChecked())
        return bed.jobOrder();
    const QList<int> selected = SelectedItemIds();
    // Nothing selected covers nothing, not the whole bed.
    return selected.isEmpty() ? QList<int>() : bed.jobOrder(selected);
}

// Returns at once when both the bed and the scene are empty. Otherwise, after confirmation, it
// empties the bed, sets the start line back to 1, drops the preview and the scene items, and
// deletes the generated files.
void Draw::ClearBed()
{
    if (bed.isEmpty() && !renderForm->workScene()->hasPlacedItems())
        return;
    // %n picks the plural form from bed.count(), e.g. 3 items.
    if (!UserPrompt::confirm(this, tr("提示"),
                             tr("Remove all %n item(s) from the bed?", nullptr, bed.count())))
        return;
    bed.clear();
    spinFromLine->setValue(1);
    ClearPreview();
    renderForm->ClearItems();
    // The current directory is the work folder. Every .gcode, .jpg, .png and .svg in it is
    // removed, hidden and system files included.
    QDir workFolder(QStringLiteral("."));
    const QStringList workFiles = workFolder.entryList({QStringLiteral("*.gcode"), QStringLiteral("*.jpg"),
                                                        QStringLiteral("*.png"), QStringLiteral("*.svg")},
                                                       QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : workFiles)
        QFile::remove(workFolder.filePath(name));
}

void Draw::SaveProject()
{
    QString path = UserPrompt::saveFileName(this, tr("Save project"), DialogFolder(),
                                            tr("Projects (*.%1)").arg(ProjectFormat::suffix));
    if (path.isEmpty())
        return;
    // A name typed without a suffix gets the project suffix, e.g. "plan" becomes "plan." followed
    // by ProjectFormat::suffix.
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + ProjectFormat::suffix;
    QString problem;
    if (!bed.saveProject(path, &problem)) {
        UserPrompt::warning(this, tr("提示"), problem);
        return;
    }
    // The path is remembered only after a successful save; OfferLastProject reads it back from
    // LastProject.
    LastProject::remember(QDir::current(), path);
}

void Draw::OpenProject()
{
    const QString path = UserPrompt::openFileName(this, tr("Open project"), DialogFolder(),
                                                  tr("Projects (*.%1)").arg(ProjectFormat::suffix));
    if (!path.isEmpty())
        LoadProject(path);
}

// Returns false after a warning when the project cannot be opened. The remembered path changes
// only on success.
bool Draw::LoadProject(const QString& path)
{
    QString problem;
    if (!bed.openProject(path, &problem)) {
        UserPrompt::warning(this, tr("提示"), problem);
        return false;
    }
    LastProject::remember(QDir::current(), path);
    return true;
}

// An empty answer from LastProject means there is nothing to offer; otherwise the user is asked
// before the project is reopened.
void Draw::OfferLastProject()
{
    const QString last = LastProject::offered(QDir::current());
    if (last.isEmpty())
        return;
    if (UserPrompt::confirm(this, tr("提示"),
                            tr("Open the last project, %1?").arg(QDir::toNativeSeparators(last))))
        LoadProject(last);
}

// Log lines go straight to the monitor. Progress, status and state go through the window, which
// keeps jobLine and machinePosition between calls.
void Draw::ConnectJobMonitor()
{
    ThreadedSession* session = sender->session();
    connect(session, &ThreadedSession::commandSent, jobMonitor,
            [this](const QString& command, CommandOrigin, int) { jobMonitor->logSent(command); });
    connect(session, &ThreadedSession::replyReceived, jobMonitor, &JobMonitor::logReply);
    connect(session, &ThreadedSession::errorOccurred, jobMonitor,
            [this](const QString& text, int) { jobMonitor->logError(text); });
    // Notices are logged as replies.
    connect(session, &ThreadedSession::noticed, jobMonitor, &JobMonitor::logReply);
    connect(session, &ThreadedSession::jobProgress, this, &Draw::ShowJobProgress);
    connect(session, &ThreadedSession::statusReported, this, &Draw::ShowMachineStatus);
    connect(session, &ThreadedSession::stateChanged, this, &Draw::ShowMachineState);
    connect(session, &ThreadedSession::dialectChanged, this, &Draw::ShowMachineState);
    // The elapsed time moves on between acknowledgements, during long moves too.
    progressTicker.setInterval(1000);
    // The tick passes 0 lines, so jobLines keeps the last known total and only the elapsed time
    // moves on.
    connect(&progressTicker, &QTimer::timeout, this, [this] { ShowJobProgress(jobLine, 0); });
    ShowMachineState();
}

// jobTime exists only for a file that was read whole before sending (CheckBeforeStreaming). A
// streamed job has none and falls back to a plain line count.
void Draw::ShowJobProgress(int line, int lines)
{
    jobLine = line;
    if (lines > 0)
        jobLines = lines;
    if (!jobTime) {
        ShowStreamedProgress();
        return;
    }
    // JobTimeLeft turns the line reached and the seconds elapsed into the done fraction and its
    // text.
    const JobProgress progress = jobTime->at(line, double(jobClock.elapsed()) / 1000.0);
    jobMonitor->showProgress(progress.done, progress.text);
}

void Draw::ShowStreamedProgress()
{
    // A file still being made has no estimate; its length is known once it is whole.
    if (!streamed)
        return;
    const QString elapsed = JobTimeLeft::clock(double(jobClock.elapsed()) / 1000.0);
    if (jobLines > 0)
        jobMonitor->showProgress(double(std::min(jobLine, jobLines)) / double(jobLines),
                                 tr("line %1 of %2 · elapsed %3").arg(jobLine).arg(jobLines).arg(elapsed));
    else
        jobMonitor->showProgress(0, tr("line %1 · elapsed %2").arg(jobLine).arg(elapsed));
}

void Draw::ShowMachineState()
{
    // The ticker runs while Running, is left as it is while Paused, and stops in every other
    // state.
    const SessionState state = sender->sessionState();
    if (state == SessionState::Running && !progressTicker.isActive())
        progressTicker.start();
    else if (state != SessionState::Running && state != SessionState::Paused)
        progressTicker.stop();
    if (state == SessionState::Disconnected) {
        // The last reported position is forgotten, so a stale one does not show after
        // reconnecting.
        machinePosition.clear();
        jobMonitor->showMachineState(tr("Disconnected"));
        return;
    }
    QString dialect;
    switch (sender->dialect()) {
    case Firmware::Marlin:
        dialect = QStringLiteral("Marlin");
        break;
    case Firmware::Grbl:
        dialect = QStringLiteral("GRBL");
        break;
    case Firmware::Unknown:
        break;
    }
    // E.g. "GRBL · <state>", with " · " and the position added when one is known. An unknown
    // firmware shows the state alone.
    QString text = dialect.isEmpty() ? sessionStateName(state)
                                     : dialect + QStringLiteral(" · ") + sessionStateName(state);
    if (!machinePosition.isEmpty())
        text += QStringLiteral(" · ") + machinePosition;
    jobMonitor->showMachineState(text);
}

void Draw::ShowMachineStatus(const MachineStatus& status)
{
    // Work coordinates are preferred over machine coordinates, giving e.g. "WPos X1.000 Y2.500
    // Z0.000". With neither present the position text is empty.
    const double* at = status.hasWorkPos      ? status.workPos
                       : status.hasMachinePos ? status.machinePos
                                              : nullptr;
    machinePosition = at ? QStringLiteral("%1 X%2 Y%3 Z%4")
                               .arg(status.hasWorkPos ? QStringLiteral("WPos") : QStringLiteral("MPos"))
                               .arg(at[0], 0, 'f', 3)
                               .arg(at[1], 0, 'f', 3)
                               .arg(at[2], 0, 'f', 3)
                         : QString();
    // The label begins with GRBL whatever dialect was detected. It falls back to the session
    // state's name when the report carries no state.
    QString text = QStringLiteral("GRBL · ") +
                   (status.state.isEmpty() ? sessionStateName(sender->sessionState()) : status.state);
    if (!machinePosition.isEmpty())
        text += QStringLiteral(" · ") + machinePosition;
    jobMonitor->showMachineState(text);
}

// Adds the start-line spin box, the Preview and Frame buttons, the previewer and the scene's bed
// size. It then ties each input that changes the job to ClearPreview.
void Draw::AddCheckControls()
{
    // The line Start begins at: 1, or where the last job stopped.
    spinFromLine = new QSpinBox(ui->frame_2);
    spinFromLine->setObjectName(QStringLiteral("spinFromLine"));
    spinFromLine->setRange(1, std::numeric_limits<int>::max());
    spinFromLine->setPrefix(tr("from line "));
    spinFromLine->setToolTip(tr("Start begins the print file at this line; after a job that stopped early it "
                                "offers the line where it stopped."));
    // The three buttons come out of the grid and are put back at columns 2 to 4 of row 0, with the
    // spin box in column 1.
    for (QWidget* w : {static_cast<QWidget*>(ui->stop), static_cast<QWidget*>(ui->recovery),
                       static_cast<QWidget*>(ui->cancle)})
        ui->gridLayout->removeWidget(w);
    ui->gridLayout->addWidget(spinFromLine, 0, 1);
    ui->gridLayout->addWidget(ui->stop, 0, 2);
    ui->gridLayout->addWidget(ui->recovery, 0, 3);
    ui->gridLayout->addWidget(ui->cancle, 0, 4);

    btnPreview = new QPushButton(tr("Preview"), ui->printControl);
    btnPreview->setObjectName(QStringLiteral("btnPreview"));
    btnFrame = new QPushButton(tr("Frame"), ui->printControl);
    btnFrame->setObjectName(QStringLiteral("btnFrame"));
    ui->horizontalLayout->insertWidget(ui->horizontalLayout->indexOf(ui->frame_2) + 1, btnPreview);
    ui->horizontalLayout->insertWidget(ui->horizontalLayout->indexOf(btnPreview) + 1, btnFrame);
    connect(btnPreview, &QPushButton::clicked, this, &Draw::PreviewJob);
    connect(btnFrame, &QPushButton::clicked, this, &Draw::FrameJob);

    previewer = std::make_unique<JobPreviewer>(renderForm->workScene());
    // A missing, zero, negative or non-finite value falls back to BedCheck::defaultWidth, for
    // either side of the bed.
    const auto bedSide = [](const char* key) {
        const double v = IniSettings::configText(QLatin1String(key)).toDouble();
        return std::isfinite(v) && v > 0 ? v : BedCheck::defaultWidth;
    };
    renderForm->workScene()->setBedSize(QSizeF(bedSide("bed_width"), bedSide("bed_height")));

    // Anything that changes the body takes the preview off the bed.
    connect(renderForm, &RenderForm::SigRect, this, &Draw::ClearPreview);
    // These are the eight fields listed in settingsFields.
    for (QLineEdit* field : {ui->lineLaserOn, ui->lineLaserOff, ui->lineCNCOn, ui->lineCNCOff, ui->lineTravel,
                             ui->lineCureSpeed, ui->lineCNCFeedZ, ui->lineCNCTravelZ})
        connect(field, &QLineEdit::textChanged, this, &Draw::ClearPreview);
    for (QRadioButton* choice : {ui->radioButtonLaser, ui->radioButtonCNC, ui->radioButtonOut,
                                 ui->radioButtonGray, ui->radioButtonBlackWhite})
        connect(choice, &QRadioButton::toggled, this, &Draw::ClearPreview);
}

// Returns early while the previewer does not exist yet. Otherwise it takes the preview off the
// scene and blanks the job summary.
void Draw::ClearPreview()
{
    if (!previewer)
        return;
    previewer->clear();
    jobMonitor->showJobSummary(QString());
}

// The tool on and off commands come from the laser fields when Laser is checked, and from the CNC
// fields otherwise.
GcodeReadSettings Draw::ReadSettings() const
{
    GcodeReadSettings read;
    const bool laser = ui->radioButtonLaser->isChecked();
    read.toolOnCommands << (laser ? ui->lineLaserOn : ui->lineCNCOn)->text();
    read.toolOffCommands << (laser ? ui->lineLaserOff : ui->lineCNCOff)->text();
    return read;
}

// The box covers the placed rectangles, not the tool paths. StreamJob checks against it because
// the file's moves are not known before the file is whole.
GcodeBounds Draw::JobBounds() const
{
    GcodeBounds bounds;
    for (int id : JobItemIds()) {
        const QRectF rect = bed.layout().items[size_t(bed.indexOf(id))].placement.rect();
        bounds.add(rect.left(), rect.top());
        bounds.add(rect.right(), rect.bottom());
    }
    return bounds;
}

bool Draw::SomethingPlaced()
{
    if (!JobItemIds().isEmpty())
        return true;
    UserPrompt::information(this, tr("提示"), tr("Nothing to burn: open a picture first."));
    return false;
}

// Returns true when the moves fit the bed. Otherwise it asks, e.g. "<problem> Start anyway?", and
// the answer decides.
bool Draw::ConfirmBedLimits(const GcodeBounds& moves, const QString& action)
{
    const QSizeF bed = renderForm->workScene()->bedSize();
    const BedCheck check = BedCheck::of(moves, bed.width(), bed.height());
    if (check.fits())
        return true;
    return UserPrompt::confirm(this, tr("提示"), tr("%1 %2 anyway?").arg(check.text(), action));
}

GcodePlanner::Settings Draw::PlannerSettings() const
{
    // The profile for the dialect the session reports, with its kind taken from the Laser or CNC
    // choice. The estimate times the moves with these settings.
    MachineProfile machine = LinkConfig::read().machine.resolved(sender->session()->dialect());
    machine.kind = ui->radioButtonLaser->isChecked() ? MachineProfile::Kind::Laser : MachineProfile::Kind::Cnc;
    return GcodePlanner::Settings::of(machine);
}

// The path and the read settings are captured by value so the work can run away from the window.
// The shared pointers keep the sinks alive until both the work and its done handler have used
// them.
WorkRunner::Work Draw::ReadBack(const QString& file, const std::shared_ptr<GcodeEstimate>& estimate,
                                const std::shared_ptr<GcodeSanity>& sanity,
                                const std::shared_ptr<FirmwareCheck>& firmware) const
{
    const QString path = QDir::current().filePath(file);
    const GcodeReadSettings read = ReadSettings();
    return [path, read, estimate, sanity, firmware](WorkProgress* progress, QString* problem) {
        WorkProgress::begin(progress, QCoreApplication::translate("Draw", "Reading the G-code"));
        // The estimate always listens to the scan; the sanity and firmware checks are added when
        // they are given.
        QVector<GcodeStepSink*> sinks{estimate.get()};
        if (sanity)
            sinks << sanity.get();
        if (firmware)
            sinks << firmware.get();
        // Returning false from the callback stops the scan once the user cancels. With a total of
        // 0 the reported fraction stays 0.
        return GcodeScan::file(path, read, sinks, problem, [progress](qint64 done, qint64 total) {
            WorkProgress::report(progress, total > 0 ? double(done) / double(total) : 0.0);
            return !WorkProgress::cancelled(progress);
        });
    };
}

// Unlike PlannerSettings, the profile keeps its own kind. It is used for the firmware checks and
// for the preview's bed height.
MachineProfile Draw::TargetMachine() const
{
    return LinkConfig::read().machine.resolved(sender->session()->dialect());
}

// A failed finding is shown after the refusal text, e.g. "Nothing is framed: <finding>".
bool Draw::FirmwareTakes(const FirmwareCheck::Finding& finding, const QString& refusal)
{
    if (finding.ok())
        return true;
    UserPrompt::warning(this, tr("提示"), refusal + QLatin1Char(' ') + finding.text());
    return false;
}

// The checks run in order: sanity, then firmware, then bed limits. Any refusal stops before
// streamed or jobTime change. On success streamed is dropped, so ShowJobProgress uses the estimate
// from then on.
bool Draw::CheckBeforeStreaming(const QString& file, const GcodeEstimate& estimate,
                                const GcodeSanity::Finding& sanity, const FirmwareCheck::Finding& firmware)
{
    if (!sanity.ok()) {
        UserPrompt::warning(this, tr("提示"),
                            tr("%1 is not sent: %2").arg(QFileInfo(file).fileName(), sanity.text()));
        return false;
    }
    if (!FirmwareTakes(firmware, tr("%1 is not sent:").arg(QFileInfo(file).fileName())))
        return false;
    if (!ConfirmBedLimits(estimate.moveBounds(), tr("Start")))
        return false;
    streamed.reset();
    jobTime = std::make_unique<JobTimeLeft>(estimate);
    jobLine = 0;
    jobClock.start();
    jobMonitor->showProgress(0, jobTime->at(0, 0).text);
    return true;
}

void Draw::PreviewJob()
{
    if (!SomethingPlaced())
        return;
    // The preview shown reads its own file for its pictures: it goes, and a picture in the making
    // is told to stop, before that file is made anew.
    ClearPreview();
    // The same print file Start makes, under a name of its own so a running job keeps its file.
    const QString file = QStringLiteral("preview.gcode");
    const QString path = QDir::current().filePath(file);
    const GcodeReadSettings read = ReadSettings();
    const GcodePlanner::Settings planner = PlannerSettings();
    // A raw pointer is captured because the work runs after this returns. The destructor releases
    // the runner before the previewer member goes.
    JobPreviewer* shown = previewer.get();
    MakeGcodeFile(
        file,
        [this] {
            // Runs only once the work has finished. It places the loaded preview at the target
            // machine's bed height and shows its summary.
            previewer->place(TargetMachine().bedHeight);
            jobMonitor->showJobSummary(previewer->summary());
        },
        [shown, path, read, planner](WorkProgress* progress, QString* problem) {
            return shown->load(path, read, planner, problem, progress);
        });
}

void Draw::FrameJob()
{
    // Frame needs an idle session both here and again in RunFrame, because the state can change
    // while the file is being made.
    if (sender->sessionState() != SessionState::Idle) {
        UserPrompt::information(this, tr("提示"),
                                tr("Frame needs a connected machine that is not running a job."));
        return;
    }
    if (!SomethingPlaced())
        return;
    // The burned area of the print file Start would make, read as the preview reads it.
    const QString file = QStringLiteral("preview.gcode");
    // Shared pointers let the read-back work fill the estimate and the check, and the done handler
    // read them afterwards.
    auto estimate = std::make_shared<GcodeEstimate>(PlannerSettings());
    auto firmware = std::make_shared<FirmwareCheck>(TargetMachine());
    MakeGcodeFile(
        file,
        [this, estimate, firmware] {
            if (FirmwareTakes(firmware->finding(), tr("Nothing is framed:")))
                RunFrame(*estimate);
        },
        ReadBack(file, estimate, nullptr, firmware));
}

void Draw::RunFrame(const GcodeEstimate& estimate)
{
    if (sender->sessionState() != SessionState::Idle)
        return;
    // The frame traces the burned area, not the travel moves, so a job with no burning moves has
    // nothing to trace.
    if (estimate.burnBounds().empty) {
        UserPrompt::information(this, tr("提示"), tr("Nothing to frame: the job burns nothing."));
        return;
    }
    if (!ConfirmBedLimits(estimate.moveBounds(), tr("Frame")))
        return;

    MachineProfile machine;
    if (!CurrentMachine(&machine))
        return;
    double travel = 0;
    // The travel speed is checked as typed; an empty answer from SettingsCheck means it can be
    // used.
    const QString slow =
        SettingsCheck::speed(QStringLiteral("travel_speed"), ui->lineTravel->text(), &travel);
    if (!slow.isEmpty()) {
        UserPrompt::warning(this, tr("提示"), slow);
        return;
    }
    // The frame's feed is the travel speed times 60, e.g. 50 becomes 3000.
    const FrameCommands frame = FrameCommands::forMachine(machine, travel * 60.0);
    for (const QString& command : frame.build(estimate.burnBounds()))
        emit Sig_toarduino(command);
}

// Fills the fields from Config.ini, then applies a saved mode through the click handlers. These
// also show or hide frame_grayout and push the link settings. Any other stored mode leaves the
// radio buttons as the form set them.
void Draw::LoadSettings()
{
    for (const SettingsField& field : settingsFields)
        (ui->*field.edit)->setText(IniSettings::configText(QLatin1String(field.key)));

    const QString mode = IniSettings::configText(QStringLiteral("mode"));
    if (mode == QLatin1String("laser")) {
        ui->radioButtonLaser->setChecked(true);
        on_radioButtonLaser_clicked(true);
    } else if (mode == QLatin1String("cnc")) {
        ui->radioButtonCNC->setChecked(true);
        on_radioButtonCNC_clicked(true);
    }
}

void Draw::InstallTranslation()
{
    // A child of the window: it stays installed as long as the window lives.
    auto* translator = new QTranslator(this);
    translator->load(QStringLiteral(":/bin_en.qm"));
    QApplication::installTranslator(translator);
    // Retranslating after the install re-reads every text set by the form; the two top-level
    // panels retranslate themselves.
    ui->retranslateUi(this);
    serialPanel->RetranslateForm();
    binaryEdit->RetranslateForm();
}

void Draw::on_lineLaserOn_editingFinished()
{
    IniSettings::setConfig(QStringLiteral("laser_on"), ui->lineLaserOn->text());
}

void Draw::on_lineLaserOff_editingFinished()
{
    // Of these field handlers, only the two off-command fields also push the link settings; the
    // rest only store their value.
    IniSettings::setConfig(QStringLiteral("laser_off"), ui->lineLaserOff->text());
    ApplyLinkSettings();
}

void Draw::on_lineCNCOn_editingFinished()
{
    IniSettings::setConfig(QStringLiteral("cnc_on"), ui->lineCNCOn->text());
}

void Draw::on_lineCNCOff_editingFinished()
{
    IniSettings::setConfig(QStringLiteral("cnc_off"), ui->lineCNCOff->text());
    ApplyLinkSettings();
}

void Draw::on_lineTravel_editingFinished()
{
    IniSettings::setConfig(QStringLiteral("travel_speed"), ui->lineTravel->text());
}

void Draw::on_lineCureSpeed_editingFinished()
{
    IniSettings::setConfig(QStringLiteral("crue_speed"), ui->lineCureSpeed->text());
}

void Draw::on_lineCNCTravelZ_editingFinished()
{
    IniSettings::setConfig(QStringLiteral("cnc_travel_z"), ui->lineCNCTravelZ->text());
}

void Draw::on_lineCNCFeedZ_editingFinished()
{
    IniSettings::setConfig(QStringLiteral("cnc_feed_z"), ui->lineCNCFeedZ->text());
}

void Draw::on_radioButtonCNC_clicked(bool checked)
{
    // An unchecked report does nothing. LoadSettings also calls this with checked set to true.
    if (!checked)
        return;
    IniSettings::setConfig(QStringLiteral("mode"), QStringLiteral("cnc"));
    ui->frame_grayout->hide();
    ApplyLinkSettings();
}

void Draw::on_radioButtonLaser_clicked(bool checked)
{
    if (!checked)
        return;
    IniSettings::setConfig(QStringLiteral("mode"), QStringLiteral("laser"));
    ui->frame_grayout->show();
    ApplyLinkSettings();
}

// ---- Job pipeline ------------------------------------------------------------------------

QString Draw::DialogFolder() const
{
    // "." is the program's private work folder, never where a user keeps pictures.
    const QString last = IniSettings::configText(QStringLiteral("pre_vector_path"));
    if (!last.isEmpty() && last != QLatin1String("."))
        return last;
    // Without a usable stored folder, the Pictures folder is offered, or the home folder when
    // Pictures does not exist.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QDir(pictures).exists() ? pictures : QDir::homePath();
}

void Draw::on_file_clicked()
{
    const QString answer = UserPrompt::openFileName(this, tr("Open File"), DialogFolder(),
                                                    tr("Pictures and drawings (*.jpeg *.jpg *.png *.bmp *.svg)"));
    // The folder is stored before the cancel test; DialogFolder ignores an empty or "." value.
    IniSettings::setConfig(QStringLiteral("pre_vector_path"), QFileInfo(answer).path());
    // A cancelled dialog, or a file that cannot be used, leaves the bed as it was.
    if (answer.isEmpty())
        return;
    QString problem;
    ItemSource source = ItemSource::fromFile(answer, bed.limits(), &problem);
    // An id of 0 means failure, either in reading the file or in adding it to the bed, and problem
    // says which.
    const int id = problem.isEmpty()
                       ? bed.add(BedItem::fromSource(std::move(source), QFileInfo(answer).fileName(), bed.limits()),
                                 &problem)
                       : 0;
    if (id == 0) {
        UserPrompt::warning(this, tr("提示"), problem);
        return;
    }
    ShowSelection({id});
}

void Draw::on_btndelete_clicked()
{
    // The start line goes back to 1, and the bed and the scene both drop the scene's selected
    // items.
    spinFromLine->setValue(1);
    ClearPreview();
    bed.remove(SelectedItemIds());
    renderForm->workScene()->DeleteSelected();
}

GcodeJob::Route Draw::CurrentRoute() const
{
    // The route combines the Laser choice with the picture mode buttons; GcodeJob::routeFor
    // decides which one applies.
    return GcodeJob::routeFor(ui->radioButtonLaser->isChecked(), ui->radioButtonGray->isChecked(),
                              ui->radioButtonBlackWhite->isChecked(), ui->radioButtonPower->isChecked());
}

JobSettings Draw::CurrentJobSettings() const
{
    JobSettings s;
    // Speeds stay as text here; JobRequest has BedJob::check refuse values that cannot make a job.
    s.burnSpeed = ui->lineCureSpeed->text();
    s.travelSpeed = ui->lineTravel->text();
    s.maxPictureMegapixels = JobSettings::fromConfig(QDir::current()).maxPictureMegapixels;
    s.photo = PhotoSettings::read(QDir::current());
    return s;
}

bool Draw::CurrentMachine(MachineProfile* machine)
{
    // Reads the machine from Config.ini together with the typed field values, resolved for the
    // session's dialect. Any problem is shown and false returned. The kind is then set from the
    // route: Cnc, or Laser for every other route.
    QHash<QString, QString> typed;
    for (const SettingsField& field : settingsFields)
        typed.insert(QLatin1String(field.key), (ui->*field.edit)->text());
    QString problem;
    *machine = MachineConfig::read(QDir::current(), &problem, typed).resolved(sender->session()->dialect());
    if (!problem.isEmpty()) {
        UserPrompt::warning(this, tr("提示"), problem);
        return false;
    }
    machine->kind =
        CurrentRoute() == GcodeJob::Route::Cnc ? MachineProfile::Kind::Cnc : MachineProfile::Kind::Laser;
    return true;
}

bool Draw::RunWork(const QString& title, WorkRunner::Work work, WorkRunner::Done done)
{
    // Only one work runs at a time, and a busy runner refuses with a warning.
    if (runner->busy()) {
        UserPrompt::warning(this, tr("提示"),
                            tr("Other work is still running: wait for it or cancel it first."));
        return false;
    }
    // The buttons are disabled before the work starts and restored in the wrapper before the
    // caller's done handler runs.
    SetJobButtonsEnabled(false);
    return runner->start(title, std::move(work),
                         [this, done = std::move(done)](WorkRunner::Outcome outcome, const QString& problem) {
                             SetJobButtonsEnabled(true);
                             done(outcome, problem);
                         });
}

// On disable, each button's enabled state is recorded so that enabling later puts back what was
// enabled before. A button that was disabled before the work stays disabled.
void Draw::SetJobButtonsEnabled(bool enabled)
{
    // The buttons that start other work or change the files the work reads; the editor too,
    // whose Finish writes the picture being traced.
    const QList<QWidget*> buttons{ui->file,
                                  ui->start,
                                  ui->btnExportGcode,
                                  ui->btndelete,
                                  ui->btnLoadGcodeHead,
                                  ui->btnLoadGcodeEnd,
                                  binaryEdit.get()};
    if (!enabled) {
        jobButtonsEnabled.clear();
        for (QWidget* button : buttons) {
            jobButtonsEnabled << button->isEnabled();
            button->setEnabled(false);
        }
        return;
    }
    // Bounding by both lists keeps an enable without an earlier disable from reading past the
    // record.
    for (int i = 0; i < buttons.size() && i < jobButtonsEnabled.size(); ++i)
        buttons[i]->setEnabled(jobButtonsEnabled[i]);
}

// Returns false after a warning when the machine cannot be read or BedJob::check refuses the
// request.
bool Draw::JobRequest(BedJob::Request* request)
{
    request->bed = bed.layout();
    request->order = JobItemIds();
    request->settings = CurrentJobSettings();
    request->seed = pathOrderSeed;
    // With "firmware" on auto, the job is made for the board that answered.
    if (!CurrentMachine(&request->machine))
        return false;
    // Settings that cannot make a job are refused at once, before any work starts.
    const QString refused = BedJob::check(*request);
    if (refused.isEmpty())
        return true;
    UserPrompt::warning(this, tr("提示"), refused);
    return false;
}

// Writes outfile in the work folder as background work, then runs readBack in the same work when
// one is given. written runs only when both have finished. A cancelled run shows nothing.
void Draw::MakeGcodeFile(const QString& outfile, std::function<void()> written, WorkRunner::Work readBack)
{
    BedJob::Request request;
    if (!JobRequest(&request))
        return;
    const QDir work(QDir::currentPath());
    // Told once the file is written: an item's burn resolution was capped.
    auto notice = std::make_shared<QString>();
    RunWork(
        tr("Writing the G-code"),
        [work, outfile, request, notice, readBack](WorkProgress* progress, QString* problem) {
            // The short-circuit skips reading back a file that failed to be written.
            return BedJob::make(work, request, outfile, problem, notice.get(), progress) &&
                   (!readBack || readBack(progress, problem));
        },
        [this, notice, written = std::move(written)](WorkRunner::Outcome outcome, const QString& problem) {
            if (outcome == WorkRunner::Outcome::Failed) {
                UserPrompt::warning(this, tr("提示"), problem);
            } else if (outcome == WorkRunner::Outcome::Finished) {
                if (!notice->isEmpty())
                    UserPrompt::information(this, tr("提示"), *notice);
                written();
            }
        });
}

void Draw::on_start_clicked()
{
    // The file being streamed is not written over, and a second job does not join the first.
    if (sender->session()->jobUnderWay()) {
        UserPrompt::warning(this, tr("提示"),
                            tr("A job is being sent to the machine: stop it or let it finish before Start."));
        return;
    }
    // From a later line the job goes on in the print file it was sent from: made anew, the
    // file could order its paths otherwise.
    const int fromLine = spinFromLine->value();
    if (fromLine > 1) {
        StartFromLine(fromLine);
        return;
    }
    if (!SomethingPlaced())
        return;
    StreamJob();
}

void Draw::StreamJob()
{
    BedJob::Request request;
    if (!JobRequest(&request) || !ConfirmBedLimits(JobBounds(), tr("Start")))
        return;
    // The last job's making ended with its session; its thread is over or about to be.
    JoinStreamer();
    // Each line is checked as the session takes it, since the file is not whole before.
    streamed = std::make_shared<GrowingFile>(QDir::current().filePath(QStringLiteral("printfile")));
    const QDir work(QDir::currentPath());
    // The thread writes printfile while the session reads it through the shared GrowingFile. The
    // destructor cancels streamed and joins this thread.
    streamer = std::thread([work, request, growing = streamed] { BedJob::stream(work, request, growing); });
    // No estimate before the file is whole: the progress shows the lines the session tells.
    jobTime.reset();
    jobLine = 0;
    jobLines = 0;
    jobClock.start();
    ShowStreamedProgress();
    ApplyLinkSettings();
    // The link settings are pushed just before the session takes the growing file.
    sender->SlotPrintGrowing(streamed);
}

void Draw::JoinStreamer()
{
    if (streamer.joinable())
        streamer.join();
}

void Draw::StartFromLine(int fromLine)
{
    // Reads printfile whole with the estimate, sanity and firmware checks. If all of them pass,
    // the file is sent from fromLine.
    const QString file = QStringLiteral("printfile");
    // A job stopped while it was made left only its first part: going on would skip the rest.
    if (streamed && !streamed->finished()) {
        UserPrompt::warning(this, tr("提示"),
                            tr("The print file was stopped before it was made whole: start the job from line 1."));
        return;
    }
    if (!QFileInfo::exists(file)) {
        UserPrompt::warning(this, tr("提示"),
                            tr("There is no print file to go on with: start the job from line 1."));
        return;
    }
    auto estimate = std::make_shared<GcodeEstimate>(PlannerSettings());
    auto sanity = std::make_shared<GcodeSanity>();
    auto firmware = std::make_shared<FirmwareCheck>(TargetMachine());
    RunWork(tr("Reading the G-code"), ReadBack(file, estimate, sanity, firmware),
            [this, file, fromLine, estimate, sanity, firmware](WorkRunner::Outcome outcome,
                                                               const QString& problem) {
                if (outcome == WorkRunner::Outcome::Failed)
                    UserPrompt::warning(this, tr("提示"), problem);
                // A cancelled read stops silently; a failed one has already been warned about.
                if (outcome != WorkRunner::Outcome::Finished ||
                    !CheckBeforeStreaming(file, *estimate, sanity->finding(), firmware->finding()))
                    return;
                ApplyLinkSettings();
                // The path is relative to the work folder, the same file the checks read.
                emit Sig_print(QStringLiteral("./printfile"), fromLine);
            });
}

void Draw::on_btnExportGcode_clicked()
{
    if (!SomethingPlaced())
        return;
    const QString name =
        UserPrompt::saveFileName(this, tr("Save File"), DialogFolder(), tr("Gcode (*.gcode)"));
    IniSettings::setConfig(QStringLiteral("pre_vector_path"), QFileInfo(name).path());
    if (name.isEmpty())
        return;
    // Made in the work folder first: a job the user declines for the bed never replaces a file.
    // A user who exports into the work folder under the staged file's own name must not see the
    // copy remove what it just placed.
    const bool namedLikeStaged =
        QFileInfo(name).absoluteFilePath() == QFileInfo(QStringLiteral("export.gcode")).absoluteFilePath();
    // E.g. exporting to export.gcode in the work folder stages to export-staged.gcode instead, so
    // removing the staged file does not delete the export.
    const QString staged = namedLikeStaged ? QStringLiteral("export-staged.gcode") : QStringLiteral("export.gcode");
    auto estimate = std::make_shared<GcodeEstimate>(PlannerSettings());
    auto firmware = std::make_shared<FirmwareCheck>(TargetMachine());
    MakeGcodeFile(
        staged,
        [this, name, staged, estimate, firmware] {
            if (!FirmwareTakes(firmware->finding(), tr("%1 is not exported:").arg(QFileInfo(name).fileName())) ||
                !ConfirmBedLimits(estimate->moveBounds(), tr("Export"))) {
                // A refused or declined export removes the staged file, so it is not left in the
                // work folder.
                QFile::remove(staged);
                return;
            }
            // A copy of hundreds of megabytes: on the working thread, like the writing.
            RunWork(
                tr("Exporting the G-code"),
                [staged, name](WorkProgress* progress, QString* problem) {
                    return PlaceExport(staged, name, problem, progress);
                },
                [this](WorkRunner::Outcome outcome, const QString& problem) {
                    if (outcome == WorkRunner::Outcome::Failed)
                        UserPrompt::warning(this, tr("提示"), problem);
                    else if (outcome == WorkRunner::Outcome::Finished)
                        UserPrompt::information(this, tr("提示"), tr("已完成gcode导出"));
                });
        },
        ReadBack(staged, estimate, nullptr, firmware));
}

// The staged file is removed whether or not the copy succeeded.
bool Draw::PlaceExport(const QString& staged, const QString& name, QString* problem, WorkProgress* progress)
{
    WorkProgress::begin(progress, tr("Copying to %1").arg(QFileInfo(name).fileName()));
    const bool placed = AtomicOutput::copy(staged, name, problem);
    QFile::remove(staged);
    return placed;
}

void Draw::LoadBlock(const QString& block)
{
    const QString chosen =
        UserPrompt::openFileName(this, tr("Gcode头"), DialogFolder(), QStringLiteral("Gcode(*.gcode)"));
    if (chosen.isEmpty())
        return;
    // A block loaded again replaces the one before, once the new one is complete.
    QString problem;
    // The target is the block's absolute path in the work folder, e.g. start.gm for the header
    // button.
    if (!AtomicOutput::copy(chosen, QFileInfo(block).absoluteFilePath(), &problem))
        UserPrompt::warning(this, tr("提示"), problem);
}

void Draw::on_btnLoadGcodeHead_clicked()
{
    LoadBlock(QStringLiteral("./start.gm"));
}

void Draw::on_btnLoadGcodeEnd_clicked()
{
    LoadBlock(QStringLiteral("./end.gm"));
}

// ---- Manual machine control --------------------------------------------------------------

void Draw::SlotConnected(bool connected)
{
    // The manual-control frame is usable only while connected.
    ui->frame_2->setEnabled(connected);
    if (connected)
        UserPrompt::information(this, QStringLiteral("Notice"), QStringLiteral("Serial conected!"));
}

// The link's settings as Config.ini holds them now; the session takes them as a value.
void Draw::ApplyLinkSettings()
{
    if (sender)
        sender->setSettings(LinkConfig::read());
}

// Each button is usable exactly when the session would accept what it asks.
void Draw::UpdateMachineControls()
{
    // Start and Frame need Idle; the start line can be edited when Idle or Disconnected. stop
    // needs Running, recovery needs Paused and cancle needs either. Jog, home and the command line
    // work when Idle, Paused or Alarm.
    const SessionState state = sender->sessionState();
    const bool running = state == SessionState::Running;
    const bool paused = state == SessionState::Paused;
    const bool manual = state == SessionState::Idle || paused || state == SessionState::Alarm;
    ui->start->setEnabled(state == SessionState::Idle);
    if (spinFromLine)
        spinFromLine->setEnabled(state == SessionState::Idle || state == SessionState::Disconnected);
    ui->stop->setEnabled(running);
    ui->recovery->setEnabled(paused);
    ui->cancle->setEnabled(running || paused);
    if (btnFrame)
        btnFrame->setEnabled(state == SessionState::Idle);
    for (QWidget* w :
         {static_cast<QWidget*>(ui->xa), static_cast<QWidget*>(ui->xp), static_cast<QWidget*>(ui->ya),
          static_cast<QWidget*>(ui->yp), static_cast<QWidget*>(ui->home),
          static_cast<QWidget*>(ui->lineEditGcodeLine), static_cast<QWidget*>(ui->btnSend)})
        w->setEnabled(manual);
}

void Draw::SlotSessionError(const QString& text, int fileLine)
{
    const QString file = QFileInfo(sender->session()->jobFile()).fileName();
    UserPrompt::warning(
        this, tr("提示"),
        fileLine > 0 && !file.isEmpty() ? tr("%1 (line %2 of %3)").arg(text).arg(fileLine).arg(file) : text);
}

void Draw::SlotJobFinished(const JobSummary& summary)
{
    progressTicker.stop();
    if (summary.ok && jobTime) {
        // A job with an estimate shows 100%, with the time text for its last line and its real
        // duration.
        const JobProgress progress = jobTime->at(summary.lastLine, double(summary.durationMs) / 1000.0);
        jobMonitor->showProgress(1.0, progress.text);
    } else if (summary.ok) {
        // A streamed job passes its last line as both the line and the total, which fills the bar
        // when that line is above 0.
        ShowJobProgress(summary.lastLine, summary.lastLine);
    }
    jobTime.reset();
    // Start then offers to go on where the job stopped, in a print file that was made whole.
    const bool whole = !streamed || streamed->finished();
    spinFromLine->setValue(summary.ok || !whole ? 1 : std::max(1, summary.stopLine));
    // A job that ended early has been explained by its error; a cancelled one needs no words.
    // The box waits until the session is idle, and opens from the window's own loop.
    if (summary.ok)
        finishedJob = summary;
    SessionSettled();
}

// Runs on each state change and after each finished job, and waits while a job is still under way.
// The message is posted to the event loop and checks again when it runs, since another job may
// start first. finishedJob is cleared before the box opens, so a state change during the box does
// not show it twice.
void Draw::SessionSettled()
{
    if (sender->session()->jobUnderWay())
        return;
    if (finishedJob) {
        QTimer::singleShot(0, this, [this] {
            if (!finishedJob || sender->session()->jobUnderWay())
                return;
            const JobSummary summary = *finishedJob;
            finishedJob.reset();
            UserPrompt::information(this, tr("提示"),
                                    tr("%1 is done: %2 lines in %3.")
                                        .arg(QFileInfo(summary.file).fileName())
                                        .arg(summary.lastLine)
                                        .arg(JobTimeLeft::clock(double(summary.durationMs) / 1000.0)));
        });
    }
    // A close that closeEvent deferred is retried once the job is over.
    if (closeAfterStop)
        QTimer::singleShot(0, this, &QWidget::close);
}

// Closes without asking about a running job, and quits the application once the window has really
// closed.
void Draw::CloseSafely()
{
    quitWhenClosed = true;
    askBeforeClosing = false;
    close();
}

void Draw::closeEvent(QCloseEvent* event)
{
    // While a job is under way, the first close asks, unless a stop is already pending or asking
    // is off. It then starts a safe stop and ignores the event. Later closes are ignored until
    // SessionSettled closes the window again.
    if (sender->session()->jobUnderWay()) {
        const SessionState state = sender->sessionState();
        if (!closeAfterStop && askBeforeClosing &&
            (state == SessionState::Running || state == SessionState::Paused) &&
            !UserPrompt::confirm(
                this, tr("提示"),
                tr("A job is running on the machine. Stop it safely (the tool is switched off) "
                   "and close?"))) {
            event->ignore();
            return;
        }
        // Closed once the tool is off or the port is gone.
        if (!closeAfterStop) {
            closeAfterStop = true;
            sender->stopSafely(tr("the window was closed"));
        }
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    if (quitWhenClosed)
        QCoreApplication::quit();
}

bool Draw::ManualAllowed()
{
    // Manual commands are refused only while Running; every other state lets them through.
    if (sender->sessionState() != SessionState::Running)
        return true;
    UserPrompt::information(this, tr("提示"), QStringLiteral("Pause the job first"));
    return false;
}

void Draw::on_stop_clicked()
{
    emit Sig_stop();
}

void Draw::on_recovery_clicked()
{
    emit Sig_recover();
}

void Draw::on_cancle_clicked()
{
    emit Sig_cancle();
}

void Draw::Jog(double dx, double dy)
{
    if (!ManualAllowed())
        return;
    // JogCommands turns the offset into command lines, which are sent in order.
    for (const QString& line : JogCommands::by(dx, dy))
        emit Sig_toarduino(line);
}

// xa moves by +step on X and xp by -step; ya and yp do the same on Y.
void Draw::on_xa_clicked()
{
    Jog(step, 0);
}

void Draw::on_xp_clicked()
{
    Jog(-step, 0);
}

void Draw::on_ya_clicked()
{
    Jog(0, step);
}

void Draw::on_yp_clicked()
{
    Jog(0, -step);
}

void Draw::on_home_clicked()
{
    if (ManualAllowed())
        emit Sig_toarduino(sender->profile().homeCommand());
}

void Draw::on_lineEditGcodeLine_returnPressed()
{
    if (!ManualAllowed())
        return;
    // The line is remembered before it is sent, and it is sent whatever it holds.
    commandHistory->remember(ui->lineEditGcodeLine->text());
    emit Sig_toarduino(ui->lineEditGcodeLine->text());
}

void Draw::on_btnSend_clicked()
{
    on_lineEditGcodeLine_returnPressed();
}

void Draw::on_radioButton01mm_clicked(bool checked)
{
    // Each checked button sets the jog step to 0.1, 1 or 10; an unchecked report leaves step as it
    // is.
    if (checked)
        step = 0.1;
}

void Draw::on_radioButton1mm_clicked(bool checked)
{
    if (checked)
        step = 1.0;
}

void Draw::on_radioButton10mm_clicked(bool checked)
{
    if (checked)
        step = 10.0;
}

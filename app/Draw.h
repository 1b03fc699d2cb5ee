#pragma once

#include "BedDocument.h"
#include "BedJob.h"
#include "FirmwareCheck.h"
#include "GcodeEstimate.h"
#include "GcodeJob.h"
#include "GrowingFile.h"
#include "GcodeSanity.h"
#include "JobSettings.h"
#include "SessionTypes.h"
#include "WorkRunner.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QRectF>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

class BedDock;
class BedSceneSync;
class CPSerialPort;
class FrontEnd;
class ImgBinaryEdit;
class JobMonitor;
class JobPreviewer;
class QPushButton;
class QSpinBox;
class JobTimeLeft;
struct GcodeBounds;
struct GcodeReadSettings;
class LineEditHistory;
class RenderForm;
class WorkProgress;

namespace Ui {
class Draw;
}

// The program's single main window: its form, its export settings and the machine kind.
class Draw : public QMainWindow
{
    Q_OBJECT

public:
    explicit Draw(QWidget* parent = nullptr);
    ~Draw() override;

    Ui::Draw* form() const { return ui; }
    double jogStep() const { return step; }
    CPSerialPort* serialPortPanel() const { return serialPanel; }
    FrontEnd* streamingSender() const { return sender; }
    ImgBinaryEdit* binarisationEditor() const { return binaryEdit.get(); }
    RenderForm* workArea() const { return renderForm; }
    JobMonitor* jobMonitorPanel() const { return jobMonitor; }
    JobPreviewer* jobPreview() const { return previewer.get(); }
    // What is on the bed: the work area, the item list and the settings panel show it.
    BedDocument* bedDocument() { return &bed; }
    BedSceneSync* bedScene() const { return bedSync; }
    // The ids the job covers, in the bed's order: the selected items when "Selected items only"
    // is checked, else every item.
    QList<int> JobItemIds() const;
    // The items selected in the list and on the work area, in the bed's order.
    QList<int> SelectedItemIds() const;
    // Offers the project last saved or opened, when it is still there; after start-up.
    void OfferLastProject();
    // Fixes the order outlines are burned in (0, the default, takes it from the clock), so that
    // outputs can be compared.
    void setPathOrderSeed(unsigned seed) { pathOrderSeed = seed; }
    // Tracing, G-code and the print file run off the window's thread behind a progress dialog,
    // the editor's Finish beside it.
    WorkRunner* workRunner() const { return runner.get(); }
    bool workRunning() const;
    // The print file the last Start is making while it is sent; null before one.
    GrowingFilePtr streamedFile() const { return streamed; }
    // Closes without asking: a job under way is stopped safely first, and the program quits
    // once the window is closed. For a termination signal.
    void CloseSafely();

signals:
    void Sig_toarduino(QString command);
    void Sig_print(QString file, int fromLine);
    void Sig_recover();
    void Sig_stop();
    void Sig_cancle();

public slots:
    void SlotConnected(bool connected);
    void SlotSessionError(const QString& text, int fileLine);
    void SlotJobFinished(const JobSummary& summary);

private slots:
    void on_file_clicked();
    void on_start_clicked();
    void on_stop_clicked();
    void on_recovery_clicked();
    void on_cancle_clicked();
    void on_xa_clicked();
    void on_xp_clicked();
    void on_ya_clicked();
    void on_yp_clicked();
    void on_home_clicked();
    void on_btndelete_clicked();
    void on_btnExportGcode_clicked();
    void on_radioButtonCNC_clicked(bool checked);
    void on_radioButtonLaser_clicked(bool checked);
    void on_btnLoadGcodeHead_clicked();
    void on_btnLoadGcodeEnd_clicked();
    void on_lineLaserOn_editingFinished();
    void on_lineLaserOff_editingFinished();
    void on_lineCNCOff_editingFinished();
    void on_lineCNCOn_editingFinished();
    void on_lineTravel_editingFinished();
    void on_lineCureSpeed_editingFinished();
    void on_lineCNCTravelZ_editingFinished();
    void on_lineCNCFeedZ_editingFinished();
    void on_btnSend_clicked();
    void on_lineEditGcodeLine_returnPressed();
    void on_radioButton01mm_clicked(bool checked);
    void on_radioButton1mm_clicked(bool checked);
    void on_radioButton10mm_clicked(bool checked);

private slots:
    void PreviewJob();
    void FrameJob();
    void RunFrame(const GcodeEstimate& estimate);
    void ClearPreview();
    void ShowJobProgress(int line, int lines);
    void ShowMachineState();
    // The progress of a job whose file is still being made: lines and elapsed time, no estimate.
    void ShowStreamedProgress();
    void ShowMachineStatus(const MachineStatus& status);

protected:
    // While a job runs or is paused, asks first; then stops it safely and closes once the tool
    // is off or the port is gone.
    void closeEvent(QCloseEvent* event) override;

public:
    // Opens the project at path into the bed; tells the user what went wrong, naming the file.
    bool LoadProject(const QString& path);

private:
    void AssembleComponents();
    // The bed's document, its view on the work area and its side panel, wired together.
    void AssembleBed();
    void ShowSelection(const QList<int>& ids);
    void ClearBed();
    void SaveProject();
    void OpenProject();
    // Makes the print file on streamer while the session sends it, so the machine starts with
    // the first item while later ones are still being made.
    void StreamJob();
    // Waits for the making of the last streamed job, which the session's ending has stopped.
    void JoinStreamer();
    // Streams the print file the last job was sent from, from fromLine on.
    void StartFromLine(int fromLine);
    // The session is idle again: the end-of-job box, and a close that waited for the stop.
    void SessionSettled();
    void AddCheckControls();
    void ConnectJobMonitor();
    // The settings the G-code reader needs to know the tool's state.
    GcodeReadSettings ReadSettings() const;
    // Where the job's items lie on the bed, in mm.
    GcodeBounds JobBounds() const;
    // Asks before a job that leaves the bed goes on; true when it fits or the user agrees.
    bool ConfirmBedLimits(const GcodeBounds& moves, const QString& action);
    // The last guard before a file is streamed: refuses a file no sound job contains, and asks
    // when it leaves the bed. True when streaming may go on.
    void LoadSettings();
    void InstallTranslation();
    GcodeJob::Route CurrentRoute() const;
    // The job's settings as the export settings fields show them now.
    JobSettings CurrentJobSettings() const;
    // The machine of the stored settings with the export settings fields as they show now, made
    // for the connected board and the chosen machine kind. False, after telling the user which
    // setting, when a setting cannot be used.
    bool CurrentMachine(MachineProfile* machine);
    // The job of the bed's items JobItemIds names, with the settings and machine shown now;
    // false, after telling the user why, when it cannot be made.
    bool JobRequest(BedJob::Request* request);
    // Writes the print file of the bed's job on the work thread, then calls written; tells the
    // user when outfile cannot be written. Nothing happens after a Cancel.
    // readBack, when given, runs on the working thread once the file is written.
    void MakeGcodeFile(const QString& outfile, std::function<void()> written, WorkRunner::Work readBack = {});
    // A step that reads a written file into estimate (and sanity and firmware, when given) off
    // the window's thread.
    WorkRunner::Work ReadBack(const QString& file, const std::shared_ptr<GcodeEstimate>& estimate,
                              const std::shared_ptr<GcodeSanity>& sanity,
                              const std::shared_ptr<FirmwareCheck>& firmware = nullptr) const;
    // The machine the written file is for: the stored profile, resolved for the board that answered.
    MachineProfile TargetMachine() const;
    // Names the line the firmware would refuse after refusal ("printfile is not sent:"); true
    // when there is none.
    bool FirmwareTakes(const FirmwareCheck::Finding& finding, const QString& refusal);
    // Runs work behind the progress dialog with the job buttons disabled; false (after telling
    // the user) while other work runs.
    bool RunWork(const QString& title, WorkRunner::Work work, WorkRunner::Done done);
    void SetJobButtonsEnabled(bool enabled);
    void Jog(double dx, double dy);
    // False, after telling the user, while a job runs: manual commands wait for a pause.
    bool ManualAllowed();
    void UpdateMachineControls();
    void ApplyLinkSettings();
    void LoadBlock(const QString& block);
    // Gives the staged export its chosen name, whole or not at all, and removes it; runs on the
    // working thread. A Cancel before the copy is complete leaves the old file.
    static bool PlaceExport(const QString& staged, const QString& name, QString* problem,
                            WorkProgress* progress);
    // Where the open and save dialogs start: the last folder used, else the user's pictures.
    QString DialogFolder() const;

    Ui::Draw* ui = nullptr;
    // Before the views of it, which are destroyed first.
    BedDocument bed;
    BedSceneSync* bedSync = nullptr;
    BedDock* bedDock = nullptr;
    double step = 1.0;
    unsigned pathOrderSeed = 0;

    CPSerialPort* serialPanel = nullptr;
    FrontEnd* sender = nullptr;
    // A window of its own; it lives as long as the main window.
    std::unique_ptr<ImgBinaryEdit> binaryEdit;
    RenderForm* renderForm = nullptr;
    bool CheckBeforeStreaming(const QString& file, const GcodeEstimate& estimate,
                              const GcodeSanity::Finding& sanity, const FirmwareCheck::Finding& firmware);
    // The planner of the machine the job is for, as the estimate times it.
    GcodePlanner::Settings PlannerSettings() const;
    // A "Nothing to burn" message when the bed is empty; true when something is placed.
    bool SomethingPlaced();
    JobMonitor* jobMonitor = nullptr;
    // The running job's estimate, made before it was sent, and its clock.
    std::unique_ptr<JobTimeLeft> jobTime;
    QElapsedTimer jobClock;
    int jobLine = 0;
    int jobLines = 0; // of a streamed file, once it is whole
    QTimer progressTicker;
    QString machinePosition;
    std::unique_ptr<JobPreviewer> previewer;
    QPushButton* btnPreview = nullptr;
    QPushButton* btnFrame = nullptr;
    QSpinBox* spinFromLine = nullptr;
    std::optional<JobSummary> finishedJob; // told once the session is idle
    bool closeAfterStop = false;
    bool askBeforeClosing = true;
    bool quitWhenClosed = false;
    LineEditHistory* commandHistory = nullptr;
    // Destroyed first: it waits for work still running, which must not outlive the window.
    std::unique_ptr<WorkRunner> runner;
    QList<bool> jobButtonsEnabled; // as they were when the work began
    // The print file Start is making while the session sends it, and the thread making it.
    GrowingFilePtr streamed;
    std::thread streamer;
};

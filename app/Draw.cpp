#include "Draw.h"

#include "IniSettings.h"
#include "ui_Draw.h"

#include <QApplication>
#include <QLineEdit>
#include <QTranslator>

namespace {

// The export settings fields and the Config.ini keys they are stored under.
struct SettingsField
{
    const char* key;
    QLineEdit* Ui::Draw::*edit;
};

const SettingsField settingsFields[] = {
    {"laser_on", &Ui::Draw::lineLaserOn},       {"laser_off", &Ui::Draw::lineLaserOff},
    {"cnc_on", &Ui::Draw::lineCNCOn},           {"cnc_off", &Ui::Draw::lineCNCOff},
    {"travel_speed", &Ui::Draw::lineTravel},    {"crue_speed", &Ui::Draw::lineCureSpeed},
    {"cnc_feed_z", &Ui::Draw::lineCNCFeedZ},    {"cnc_travel_z", &Ui::Draw::lineCNCTravelZ},
};

} // namespace

Draw::Draw(QWidget* parent) : QMainWindow(parent), ui(new Ui::Draw)
{
    ui->setupUi(this);
    LoadSettings();
    InstallTranslation();
    setWindowTitle(tr("QuorvexWorkshop"));
}

Draw::~Draw()
{
    delete ui;
}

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
    ui->retranslateUi(this);
}

void Draw::on_lineLaserOn_editingFinished()
{
    IniSettings::setConfig(QStringLiteral("laser_on"), ui->lineLaserOn->text());
}

void Draw::on_lineLaserOff_editingFinished()
{
    IniSettings::setConfig(QStringLiteral("laser_off"), ui->lineLaserOff->text());
}

void Draw::on_lineCNCOn_editingFinished()
{
    IniSettings::setConfig(QStringLiteral("cnc_on"), ui->lineCNCOn->text());
}

void Draw::on_lineCNCOff_editingFinished()
{
    IniSettings::setConfig(QStringLiteral("cnc_off"), ui->lineCNCOff->text());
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
    if (!checked)
        return;
    IniSettings::setConfig(QStringLiteral("mode"), QStringLiteral("cnc"));
    ui->frame_grayout->hide();
}

void Draw::on_radioButtonLaser_clicked(bool checked)
{
    if (!checked)
        return;
    IniSettings::setConfig(QStringLiteral("mode"), QStringLiteral("laser"));
    ui->frame_grayout->show();
}

// Job pipeline and manual controls: filled in as the work area, the generators and the
// machine link join the window.
void Draw::SlotGetRect(QRectF m)
{
    currentRect = m;
}

void Draw::SlotConnected(bool connected)
{
    ui->frame_2->setEnabled(connected);
}

void Draw::SlotLoadBlackWhite() {}
void Draw::on_file_clicked() {}
void Draw::on_w_line_returnPressed() {}
void Draw::on_h_line_returnPressed() {}
void Draw::on_start_clicked() {}
void Draw::on_stop_clicked() {}
void Draw::on_recovery_clicked() {}
void Draw::on_cancle_clicked() {}
void Draw::on_xa_clicked() {}
void Draw::on_xp_clicked() {}
void Draw::on_ya_clicked() {}
void Draw::on_yp_clicked() {}
void Draw::on_home_clicked() {}
void Draw::on_btndelete_clicked() {}
void Draw::on_btnExportGcode_clicked() {}
void Draw::on_btnLoadGcodeHead_clicked() {}
void Draw::on_btnLoadGcodeEnd_clicked() {}
void Draw::on_btnSend_clicked() {}
void Draw::on_lineEditGcodeLine_returnPressed() {}

void Draw::on_radioButton01mm_clicked(bool checked)
{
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

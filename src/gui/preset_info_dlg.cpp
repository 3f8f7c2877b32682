/*
 * Shows one grid row per preset button, with a number field and a command list, and stores the
 * edited rows on OK. The constructor fills the widgets from table_, and accept() checks the
 * numbers, copies the fields back into table_ and passes them to the ini settings as one batch.
 * The row index n ties it together: widget arrays and table entry use n, grid rows and ini keys
 * use n + 1.
 */
#include "gui/preset_info_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <vector>

#include "device/camera_api.h"
#include "gui/dialogs.h"
#include "app/ini_settings.h"
#include "app/language.h"
#include "run/manual_commands.h"

namespace velmora {
namespace {

// The order must match the items added to the command list in the constructor, because accept()
// turns a list position back into a command through this array.
constexpr int kCommands[3] = {KV_PTZ_PRESET_CALL, KV_PTZ_PRESET_SET, KV_PTZ_PRESET_DELETE};

}  // namespace

CPresetInfoDlg::CPresetInfoDlg(const Table& table, CIniSettings& ini, QWidget* parent)
    : QDialog(parent), table_(table), ini_(ini) {
    setWindowTitle(Tr("Edit", "编辑"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QString::fromUtf8("预支点位"), this), 0, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("调用方式"), this), 0, 2);
    for (int n = 0; n < StationSettings::kPresetCount; ++n) {
        auto* label = new QLabel(Tr("Button", "按钮") + QString::number(n + 1), this);
        label->setObjectName(QString::number(1257 + n));
        auto* number = new QLineEdit(QString::number(table_[size_t(n)].value), this);
        number->setObjectName(QString::number(1112 + n));
        auto* command = new QComboBox(this);
        command->setObjectName(QString::number(1246 + n));
        command->addItems({Tr("Call", "调用"), Tr("Set", "设置"), Tr("Delete", "删除")});
        // Stays -1 when the stored type is none of the three commands; the list then shows no
        // selection.
        int sel = -1;
        for (int i = 0; i < 3; ++i)
            if (kCommands[i] == table_[size_t(n)].type) sel = i;
        command->setCurrentIndex(sel);
        numbers_[size_t(n)] = number;
        commands_[size_t(n)] = command;
        grid->addWidget(label, n + 1, 0);
        grid->addWidget(number, n + 1, 1);
        grid->addWidget(command, n + 1, 2);
    }
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(Tr("OK", "确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(Tr("Cancel", "取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPresetInfoDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPresetInfoDlg::reject);
    grid->addWidget(buttons, StationSettings::kPresetCount + 1, 0, 1, 3);
}

void CPresetInfoDlg::accept() {
    bool bad = false;
    // All rows are checked before the first one is stored, so a bad number leaves table_
    // untouched. The loop runs on after a bad row, which puts the focus on the last one: with rows
    // 2 and 5 bad, row 5 gets it.
    for (int n = 0; n < StationSettings::kPresetCount; ++n) {
        const int v = PresetEntryNumber(numbers_[size_t(n)]->text().toStdString());
        if (v < 1 || v > 255) {
            numbers_[size_t(n)]->setFocus();
            bad = true;
        }
    }
    if (bad) {
        ShowPrompt(this, Tr("TestInfo_MSG_38", "请输入1-255之间的数字"), Tr("Prompt", "提示"));
        return;
    }
    std::vector<IniWrite> writes;
    for (int n = 0; n < StationSettings::kPresetCount; ++n) {
        PresetButton& e = table_[size_t(n)];
        const int sel = commands_[size_t(n)]->currentIndex();
        // With nothing selected the entry keeps the type it came with.
        if (sel >= 0 && sel < 3) e.type = kCommands[sel];
        e.value = PresetEntryNumber(numbers_[size_t(n)]->text().toStdString());
        writes.push_back({"PresetInfo", "type" + std::to_string(n + 1), std::to_string(e.type)});
        writes.push_back({"PresetInfo", "value" + std::to_string(n + 1), std::to_string(e.value)});
    }
    std::string error;
    if (ini_.WriteBatch(writes, &error) != 0)
        ShowPrompt(this, QString::fromStdString(error), Tr("Prompt", "提示"), PromptIcon::Warning);
    QDialog::accept();
}

}  // namespace velmora

#pragma once
// CPresetInfoDlg: the editor of the six preset buttons (number and command of each).
#include <QDialog>

#include <array>

#include "app/station_settings.h"

class QComboBox;
class QLineEdit;

namespace velmora {

class CIniSettings;

class CPresetInfoDlg : public QDialog {
    Q_OBJECT
public:
    using Table = std::array<PresetButton, StationSettings::kPresetCount>;
    CPresetInfoDlg(const Table& table, CIniSettings& ini, QWidget* parent = nullptr);

    const Table& table() const { return table_; }
    QLineEdit* numberEdit(int row) const { return numbers_[size_t(row)]; }
    QComboBox* commandList(int row) const { return commands_[size_t(row)]; }

    // OK: every number 1..255, else the message and the dialog stays; then the table is stored.
    void accept() override;

private:
    Table table_;
    CIniSettings& ini_;
    std::array<QLineEdit*, StationSettings::kPresetCount> numbers_{};
    std::array<QComboBox*, StationSettings::kPresetCount> commands_{};
};

}  // namespace velmora

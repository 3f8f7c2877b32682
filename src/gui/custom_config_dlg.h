#pragma once
// "自定义配置": the template's custom device configuration. Every setting has a box that
// selects it; OK checks the ticked values, writes the template's station file and only then
// takes the values into the record. Import and export exchange station files.
#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <string>

#include "custom/custom_config.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;

namespace velmora {

class CCustomConfigDlg : public QDialog {
    Q_OBJECT
public:
    // `record` is normally theCustomConfig, the current template's configuration.
    CCustomConfigDlg(_CUSTOM_CONFIG_PARAM& record, std::string template_dir, std::string template_name,
                     QWidget* parent = nullptr);

    QWidget* control(int id) const;
    std::function<QString(bool save)> chooseFile;  // import (false) and export (true)

    void accept() override;  // OK
    bool Import();
    bool Export();
    // The controls as a record, starting from `base` (fields of unticked text items and
    // streams keep their value there).
    _CUSTOM_CONFIG_PARAM Collect(const _CUSTOM_CONFIG_PARAM& base) const;

private:
    QCheckBox* box(int id) const;
    QComboBox* list(int id) const;
    QLineEdit* edit(int id) const;
    void Fill(const _CUSTOM_CONFIG_PARAM& c);
    void FollowBox(int box_id);
    bool Refuse(int id, const char* key, const char* text);

    _CUSTOM_CONFIG_PARAM& record_;
    std::string dir_, name_;
    std::map<int, QWidget*> controls_;
    QSlider* sliders_[4] = {};
};

}  // namespace velmora

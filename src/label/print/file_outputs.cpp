/*
 * Writes a label to a file as PDF, PNG or ZPL. The Make functions fix the format, path and
 * resolution; Deliver then prepares the painter, verifies the label, renders it and saves the
 * result. Each format is saved through QSaveFile, so a failed write leaves a file already at the
 * path as it was.
 */
#include <QByteArray>
#include <QImage>
#include <QSaveFile>

#include "label/print/label_outputs.h"
#include "label/print/label_renderer.h"
#include "label/print/zpl_writer.h"

namespace velmora {
namespace {

class FileLabelOutput : public LabelOutput {
public:
    enum class Kind { kPdf, kPng, kZpl };
    FileLabelOutput(Kind kind, std::string path, int dpi) : kind_(kind), path_(std::move(path)), dpi_(dpi) {}

    LabelDelivery Deliver(const TipsConfig& layout, const LabelDeviceValues& values, const std::string& app_link,
                          const LabelKeepWaiting&) override {
        LabelDelivery d;
        LabelPainter painter(layout, values);
        d.error = PrepareLabel(painter, layout, values, app_link);
        // Returns before the path is opened, so a label that fails either step leaves no file.
        if (!d.ok() || !VerifyLabelDelivery(painter, dpi_, d)) return d;
        QByteArray bytes;
        bool drawn = false;
        if (kind_ == Kind::kPdf) {
            drawn = RenderLabelPdf(painter, layout, dpi_, {}, &bytes);
        } else if (kind_ == Kind::kZpl) {
            bytes = QByteArray::fromStdString(LabelPageZpl(RenderLabelImage(painter, dpi_)));
            drawn = true;
        } else {
            const QImage image = RenderLabelImage(painter, dpi_);
            QSaveFile file(QString::fromStdString(path_));
            // The encoder writes straight into the save file; a failed open or save skips
            // commit(), and the temporary file is then discarded.
            drawn = file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
            if (!drawn) d.detail = file.errorString().toStdString();
        }
        if (kind_ != Kind::kPng && drawn) {
            QSaveFile file(QString::fromStdString(path_));
            // write() gives -1 on error, so only a count equal to the full size reaches commit().
            drawn = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
            if (!drawn) d.detail = file.errorString().toStdString();
        }
        if (!drawn) {
            d.error = LabelError::kWriteFailed;
            // Covers a false return from RenderLabelPdf, where no file was opened to give an error
            // string.
            if (d.detail.empty()) d.detail = "nothing could be drawn";
            return d;
        }
        d.jobs = 1;
        return d;
    }

private:
    Kind kind_;
    std::string path_;
    int dpi_;
};

}  // namespace

std::unique_ptr<LabelOutput> MakePdfLabelOutput(std::string path, int dpi) {
    return std::make_unique<FileLabelOutput>(FileLabelOutput::Kind::kPdf, std::move(path), dpi);
}

std::unique_ptr<LabelOutput> MakeZplLabelOutput(std::string path, int dpi) {
    return std::make_unique<FileLabelOutput>(FileLabelOutput::Kind::kZpl, std::move(path), dpi);
}

// Matches exactly, case included: "pdf-only" gives kPdfOnly, while "PDF" or "png" gives nullopt.
std::optional<LabelLanguage> LabelLanguageFromName(const std::string& name) {
    if (name == "pdf") return LabelLanguage::kPdf;
    if (name == "pdf-only") return LabelLanguage::kPdfOnly;
    if (name == "zpl") return LabelLanguage::kZpl;
    return std::nullopt;
}

std::unique_ptr<LabelOutput> MakePngLabelOutput(std::string path, int dpi) {
    return std::make_unique<FileLabelOutput>(FileLabelOutput::Kind::kPng, std::move(path), dpi);
}

}  // namespace velmora

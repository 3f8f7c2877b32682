// The label designer opened from the window prints its sample label through the station's
// label printer: the job reaches a private CUPS and its QR code reads as the printing path
// makes it for the sample values.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>

#include "cups_sandbox.h"
#include "support/fake_camera_sdk.h"
#include "gui_fixture.h"
#include "label/label_geometry.h"
#include "label_images.h"
#include "label/label_layout.h"
#include "label/label_output.h"
#include "gui/main_layout.h"
#include "gui/main_window.h"
#include "station/qt_scheduler.h"
#include "run/test_config.h"
#include "gui/test_config_dlg.h"
#include "gui/tips_config_dlg.h"

using namespace velmora;

// Drives the real main window down to the designer's preview button, with a fake camera SDK but a
// real CUPS server in a sandbox. The finished PDF job is rasterised, the QR code is cut out where
// the layout places it, and the decoded text is compared with what the printing path would encode.
class DesignerPrintTest : public QObject {
    Q_OBJECT
private slots:
    void previewInTheWindowsDesignerReachesThePrinter();
};

void DesignerPrintTest::previewInTheWindowsDesignerReachesThePrinter() {
    testing::CupsSandbox cups;
    QVERIFY2(cups.ok(), cups.log.c_str());
    ::unsetenv("PRINTER");
    ::unsetenv("LPDEST");
    ::setenv("CUPS_SERVER", cups.socket().c_str(), 1);
    // libcups keeps the server per thread, so this call covers the current thread and CUPS_SERVER
    // the others. PRINTER and LPDEST are cleared above because either would override the default
    // printer.
    cupsSetServer(cups.socket().c_str());

    guitest::Workspace ws;
    QVERIFY(ws.ok);
    guitest::Prompts prompts;
    testing::FakeCameraSdk sdk;
    QtScheduler scheduler;
    CVelmoraDlg w(ws.app, scheduler, sdk, guitest::QuietWindow());
    scheduler.setTimerHandler([&](int id) { w.OnTimer(id); });
    w.show();
    w.Open();

    // The dialogs are modal: they are driven from inside their own event loops.
    bool designerOpened = false;
    // Has to be in place before the click below, which does not return until the modal dialog
    // closes.
    guitest::OnModal<CTestConfigDlg> drive([&](CTestConfigDlg& dlg) {
        dlg.runDialog = [&](QDialog& d) {
            if (auto* designer = qobject_cast<CTipsConfigDlg*>(&d)) {
                designerOpened = true;
                static_cast<QPushButton*>(designer->control(1061))->click();  // "预览"
            }
            return int(QDialog::Rejected);
        };
        dlg.OpenLabelLayout();
        // Ends the dialog's event loop, and with it the click that opened it.
        dlg.reject();
    });
    static_cast<QPushButton*>(w.control(Ctl::EditTemplate))->click();
    QVERIFY(designerOpened);

    // The job arrives some time after the click, so the queue is polled for up to 60 seconds while
    // events keep running.
    QTRY_VERIFY_WITH_TIMEOUT(cups.Jobs().size() == 1, 60000);
    TipsConfig layout;
    InitLabelLayout(layout);
    QVERIFY(LoadLabelLayout(layout, LabelLayoutPath(ws.app.ws.TestFormDir, theTestConfig.name)));
    // The page is rasterised at the same 203 dpi given to MmPerPixel, about 0.125 mm per pixel.
    // With two different values the computed rectangles would miss the QR code.
    const QImage page = testing::RasterisePdf(cups.Jobs().front(), 203);
    QVERIFY(!page.isNull());
    const float mm = MmPerPixel(203);
    const PixelRect label = LabelRectOnPage(layout, 0, mm, mm);
    const PixelRect qr = ComponentRect(layout.components[kLabelIndexQr], label, mm, mm);
    std::string why;
    // The crop keeps 16 pixels, about 2 mm, around the code, since a reader needs a quiet margin.
    // On failure the reason becomes the text, so the comparison below prints it.
    const std::string text =
        testing::ReadBoth(testing::Crop(testing::ToGrey(page), qr, 16), testing::Symbology::kQr, &why)
            .value_or("unreadable: " + why);
    QCOMPARE(text, LabelQrContent(layout, std::string(kLabelSampleCloudId), ws.app.appLink));
    w.Shutdown();
}

QTEST_MAIN(DesignerPrintTest)
#include "designer_print_test.moc"

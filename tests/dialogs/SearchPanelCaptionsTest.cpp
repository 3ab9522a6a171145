// The search panels' captions over the kit's look: the texts each panel paints, recorded as the
// painter hands them to its engine, are its title and the results' title from the language files,
// whole, in English and in Japanese, and follow a change of language.
#include <gtest/gtest.h>

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/Setup.h"
#include "dialogs/qt/PanelFactory.h"
#include "dialogs/qt/SearchPanel.h"
#include "platform/HeadlessUiLoop.h"
#include "tests/dialogs/DialogsFixture.h"
#include "tests/support/monitor/Scripted.h"

namespace monitor {
namespace {

// A paint engine that draws nothing and keeps the text of every text item drawn through it.
class TextRecordingEngine final : public QPaintEngine {
public:
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    // The base class answers each polygon form with the other: one must be ours.
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { drawn += item.text(); }
    Type type() const override { return QPaintEngine::User; }

    // Every text drawn, one after another: a text the painter split into runs reads whole.
    QString drawn;
};

class TextRecordingDevice final : public QPaintDevice {
public:
    explicit TextRecordingDevice(QSize size) : _size(size) {}
    QPaintEngine* paintEngine() const override { return &_engine; }
    const QString& drawn() const { return _engine.drawn; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
                return _size.width();
            case PdmHeight:
                return _size.height();
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
            default:
                return QPaintDevice::metric(metric);
        }
    }

private:
    QSize _size;
    mutable TextRecordingEngine _engine;
};

class SearchPanelCaptionsTest : public testing::DialogsFixture {
protected:
    SearchPanelCaptionsTest() { parent.resize(1200, 300); }

    // The texts the panel paints.
    static QString painted(dialogs::SearchPanel& panel) {
        TextRecordingDevice device(panel.size());
        QPainter painter(&device);
        panel.paint(painter);
        painter.end();
        return device.drawn();
    }
    QString text(std::string_view key) const { return QString::fromStdString(tables.texts().getString(key)); }
    void setLanguage(int language) {
        tables.language.setLanguage(language);
        tables.setup.notifyListeners(app::Setup::kLanguage);
    }

    platform::HeadlessUiLoop loop;
    testing::NoticeParent parent;
    testing::ScriptedMessageBoxes boxes;
    dialogs::PanelFactory factory{boxes, &lnf, &tables.texts(), &tables.setup};
};

TEST_F(SearchPanelCaptionsTest, TheSearchPanelsTitlesAreTheLanguageFilesTextsInEitherLanguage) {
    auto event = factory.createEventSearchPanel(&parent, loop);
    auto textIn = factory.createTextInSearchPanel(&parent, loop);
    struct Case {
        const char* name;
        dialogs::SearchPanel* panel;
        const char* title;
    };
    const Case cases[] = {
        {"event", dynamic_cast<dialogs::SearchPanel*>(event.panel), "IDS_EVENT_SEARCH_TITLE"},
        {"text-in", dynamic_cast<dialogs::SearchPanel*>(textIn.panel), "IDS_TEXTIN_SEARCH_TITLE"},
    };
    for (const int language : {1033, 1041}) {
        SCOPED_TRACE(language);
        setLanguage(language);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_NE(c.panel, nullptr);
            const QString title = text(c.title);
            const QString results = text("IDS_SEARCH_RESULTS_TITLE");
            ASSERT_FALSE(title.isEmpty());
            ASSERT_FALSE(results.isEmpty());
            const QString drawn = painted(*c.panel);
            EXPECT_TRUE(drawn.contains(title)) << drawn.toStdString();
            EXPECT_TRUE(drawn.contains(results)) << drawn.toStdString();
            if (language == 1041) {
                // No caption written in the code: the Japanese panel shows none of the English.
                EXPECT_FALSE(drawn.contains(QStringLiteral("SEARCH"))) << drawn.toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace monitor

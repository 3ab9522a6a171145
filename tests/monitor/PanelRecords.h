/*
 * Stands in for the window's panels in tests by turning calls into text. Each override formats its
 * arguments into one string and appends it to the record's own public log, so a test can compare a
 * whole run of calls, order included, as a list of strings. The views passed in are copied into
 * those strings, so the log stays readable after the caller's buffers are gone. The logs only grow
 * here and take no lock, so a test clears them itself and must not read one while another thread
 * is calling.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "seams/PanelSlots.h"

namespace monitor::testing {

// The panels the window's logic fills, each call one line of its log ("setSiteInfo
// name|address|description|text", "clear", "reset", "initMap", "skipNextMove", "fastPlay(4)",
// "addLine text|before|after").
class PtzPanelRecord final : public IPtzPanel {
public:
    std::vector<std::string> log;
    void setSiteInfo(std::string_view name, std::string_view address, std::string_view description,
                     std::string_view cameraText) override {
        log.push_back(siteLine(name, address, description, cameraText));
    }
    void clear() override { log.push_back("clear"); }
    // Only the fact of the call is kept; the label texts don't reach the log.
    void setPresetLabels(const std::vector<std::string>&) override { log.push_back("setPresetLabels"); }

    // Static, so the other records write the same line without owning a PTZ record. Empty fields
    // keep their bars: the name "Sim" with the rest empty gives "setSiteInfo Sim|||".
    static std::string siteLine(std::string_view name, std::string_view address, std::string_view description,
                                std::string_view text) {
        return "setSiteInfo " + std::string(name) + "|" + std::string(address) + "|" +
               std::string(description) + "|" + std::string(text);
    }
};

class DvrPanelRecord final : public IDvrPanel {
public:
    std::vector<std::string> log;
    // The camera list of the latest setSiteInfo, replaced by each call and left standing by
    // clearSiteInfo.
    std::vector<std::string> cameraNames;
    void setSiteInfo(std::string_view name, std::string_view address, std::string_view description,
                     std::string_view version, const std::vector<std::string>& cameras) override {
        // The version takes the fourth field of the shared line; the cameras stay out of it and
        // are checked through cameraNames.
        log.push_back(PtzPanelRecord::siteLine(name, address, description, version));
        cameraNames = cameras;
    }
    void clearSiteInfo() override { log.push_back("clearSiteInfo"); }
    void updateVideoLoss(int count, std::uint32_t mask) override {
        log.push_back(update("updateVideoLoss", count, mask));
    }
    void updateMotion(int count, std::uint32_t mask) override {
        log.push_back(update("updateMotion", count, mask));
    }
    void updateSensors(int count, std::uint32_t mask) override {
        log.push_back(update("updateSensors", count, mask));
    }
    void updateAlarms(int count, std::uint32_t mask) override {
        log.push_back(update("updateAlarms", count, mask));
    }

    // "updateMotion 4 0x44"
    static std::string update(std::string_view name, int count, std::uint32_t mask) {
        // Room enough for a 32-bit mask, which needs at most "0xffffffff" and the terminator, 11
        // characters. A zero mask prints as plain "0", because %#x puts no prefix before zero.
        char hex[16];
        std::snprintf(hex, sizeof hex, "%#x", mask);
        return std::string(name) + " " + std::to_string(count) + " " + hex;
    }
};

class TextInPanelRecord final : public ITextInPanel {
public:
    std::vector<std::string> log;
    void setSiteInfo(std::string_view name, std::string_view address, std::string_view description,
                     std::string_view cameraText) override {
        log.push_back(PtzPanelRecord::siteLine(name, address, description, cameraText));
    }
    void clearSiteInfo() override { log.push_back("clearSiteInfo"); }
    void reset() override { log.push_back("reset"); }
    void setSuppressed(bool suppressed) override { log.push_back(flag("setSuppressed", suppressed)); }
    void setJumpRequested(bool requested) override { log.push_back(flag("setJumpRequested", requested)); }
    void setOrder(bool forward) override {
        log.push_back(forward ? "setOrder(forward)" : "setOrder(backward)");
    }
    void addLine(std::string_view text, bool before, bool after) override {
        // The parentheses matter, since + binds tighter than ?:. The text "abc" with before true
        // and after false gives "addLine abc|1|0".
        log.push_back("addLine " + std::string(text) + "|" + (before ? "1" : "0") + "|" +
                      (after ? "1" : "0"));
    }

    // "setSuppressed(true)"
    static std::string flag(std::string_view name, bool value) {
        return std::string(name) + (value ? "(true)" : "(false)");
    }
};

class GpsPanelRecord final : public IGpsPanel {
public:
    std::vector<std::string> log;
    void postSentence(std::string_view sentence) override {
        log.push_back("postSentence " + std::string(sentence));
    }
    void initMap() override { log.push_back("initMap"); }
    // The flag picks the word, so a test looking for "skipNextMove" finds only the calls that
    // passed true.
    void setSkipNextMove(bool skip) override { log.push_back(skip ? "skipNextMove" : "moveNext"); }
    void setToDirection(std::int32_t direction) override {
        log.push_back("setToDirection(" + std::to_string(direction) + ")");
    }
    void fastPlay(std::int32_t speed) override { log.push_back("fastPlay(" + std::to_string(speed) + ")"); }
    void removePolyline() override { log.push_back("removePolyline"); }
    void clearTexts() override { log.push_back("clearTexts"); }
    void setCentreOnNextFix() override { log.push_back("setCentreOnNextFix"); }
};

}  // namespace monitor::testing

/*
 * A window that does nothing on screen and instead records each request the exchange makes, so a
 * test can check them afterwards.
 */
#pragma once

#include <string>
#include <vector>

#include "nav/exchange/ExchangeWindow.h"

// Records what the exchange asked of its window.
class RecordingExchangeWindow : public ExchangeWindow {
 public:
  void setHourGlassCursor(bool busy) override { cursorBusy = busy; }
  void showErrorHighlight(const std::string& fileLine, const std::string& resultLine,
                          bool beep) override {
    highlights.push_back({fileLine, resultLine});
    // Only highlights asked to beep are counted, so beeps can be smaller than highlights.size().
    beeps += beep ? 1 : 0;
  }
  void armCloseTimer() override { ++closeTimerArmings; }

  // Holds the last busy state set, not a history of the states.
  bool cursorBusy = false;
  std::vector<std::pair<std::string, std::string>> highlights;
  int closeTimerArmings = 0;
  int beeps = 0;
};

#pragma once

#include <string>

// What the exchange needs of the window around it. The window implements it;
// the tests record what the exchange asked for.
class ExchangeWindow {
 public:
  virtual ~ExchangeWindow() = default;

  virtual void setHourGlassCursor(bool busy) = 0;
  // The error highlight: a beep when asked for, the two label texts, the
  // log shortened to make room, and the panel shown.
  virtual void showErrorHighlight(const std::string& LabelHibasFekladat,
                                  const std::string& LabelHibaUzenet, bool beep) = 0;
  // Arms the one-shot close timer; an armed timer keeps its count.
  virtual void armCloseTimer() = 0;
};

#include "app/Anchors.h"

void Anchors::anchor(QWidget* control, int sides) {
  entries_.push_back({control, sides, control->geometry(), control->parentWidget()->size()});
}

void Anchors::reanchor(QWidget* control) {
  for (Entry& entry : entries_) {
    if (entry.control == control) {
      entry.design = control->geometry();
      entry.parentSize = control->parentWidget()->size();
    }
  }
}

void Anchors::apply(const QSize& parentSize) const {
  for (const Entry& entry : entries_) {
    int dx = parentSize.width() - entry.parentSize.width();
    int dy = parentSize.height() - entry.parentSize.height();
    QRect r = entry.design;
    if (entry.sides & Right) {
      if (entry.sides & Left) {
        r.setWidth(std::max(0, r.width() + dx));
      } else {
        r.moveLeft(r.left() + dx);
      }
    }
    if (entry.sides & Bottom) {
      if (entry.sides & Top) {
        r.setHeight(std::max(0, r.height() + dy));
      } else {
        r.moveTop(r.top() + dy);
      }
    }
    entry.control->setGeometry(r);
  }
}

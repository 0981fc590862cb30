/*
 * Gives assistive technologies names for hot key fields and popups, working from where the
 * controls stand in the window. For a field or an untitled popup, BeforeOnRow collects what stands
 * to its left; the caption found there becomes the name, and label and control are related both
 * ways. Controls of other kinds get no name here but may serve as labels.
 */
#include "frontends/gtk/Accessibility.h"

#include <algorithm>
#include <string>

#include "carbon/Controls.h"
#include "corefoundation/CFBundle.h"

namespace platform::gtk {
namespace {

// The comparisons are strict: rows from 10 to 30 and from 30 to 50 merely touch and do not count
// as one.
bool SameRow(const Rect& a, const Rect& b) { return a.top < b.bottom && b.top < a.bottom; }

// The controls left of the control on its row, nearest last.
std::vector<const AccessibleControl*> BeforeOnRow(const std::vector<AccessibleControl>& controls,
                                                  const AccessibleControl& control) {
  std::vector<const AccessibleControl*> before;
  for (const AccessibleControl& each : controls) {
    const Rect& bounds = each.view->bounds;
    if (&each != &control && each.view->kind != kControlKindGroupBox && SameRow(bounds, control.view->bounds) &&
        bounds.right <= control.view->bounds.left)
      before.push_back(&each);
  }
  // Ordered by left edge, so front() is the leftmost control and back() the nearest one, which
  // DescribePopup takes.
  std::sort(before.begin(), before.end(),
            [](const AccessibleControl* a, const AccessibleControl* b) { return a->view->bounds.left < b->view->bounds.left; });
  return before;
}

// A caption as a name reads it: "Computer 1:" is "Computer 1".
std::string Caption(std::string text) {
  while (!text.empty() && (text.back() == ':' || text.back() == ' ')) text.pop_back();
  return text;
}

void Name(GtkWidget* widget, const std::string& name) {
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  // A missing name is compared as empty, and an unchanged one is not set again, which spares
  // listeners a needless notice.
  if (name != (atk_object_get_name(accessible) ? atk_object_get_name(accessible) : ""))
    atk_object_set_name(accessible, name.c_str());
}

void Relate(GtkWidget* label, GtkWidget* named) {
  AtkObject* labelObject = gtk_widget_get_accessible(label);
  AtkObject* namedObject = gtk_widget_get_accessible(named);
  atk_object_add_relationship(labelObject, ATK_RELATION_LABEL_FOR, namedObject);
  atk_object_add_relationship(namedObject, ATK_RELATION_LABELLED_BY, labelObject);
}

void DescribeField(const std::vector<AccessibleControl>& controls, const AccessibleControl& field) {
  std::vector<const AccessibleControl*> labels;
  for (const AccessibleControl* each : BeforeOnRow(controls, field))
    if (each->view->kind == kControlKindStaticText) labels.push_back(each);
  // A field with no static text before it keeps whatever name it had.
  if (labels.empty()) return;
  const std::string caption = Caption(labels.front()->view->text);
  std::string name = platform::bundle::LocalizedText("Hot key for %s");
  // The slot is filled by hand: "Hot key for %s" with the caption "Computer 1:" gives "Hot key for
  // Computer 1". A translation without %s is used as it stands.
  const size_t slot = name.find("%s");
  if (slot != std::string::npos) name.replace(slot, 2, caption);
  Name(field.widget, name);
  for (const AccessibleControl* label : labels) Relate(label->widget, field.widget);
}

void DescribePopup(const std::vector<AccessibleControl>& controls, const AccessibleControl& popup) {
  if (popup.title) {
    Name(popup.widget, Caption(popup.view->title));
    Relate(popup.title, popup.widget);
    return;
  }
  const std::vector<const AccessibleControl*> before = BeforeOnRow(controls, popup);
  if (before.empty()) return;
  const AccessibleControl& label = *before.back();
  // The caption of a static text is in its text, that of another kind in its title.
  Name(popup.widget, Caption(label.view->kind == kControlKindStaticText ? label.view->text : label.view->title));
  Relate(label.widget, popup.widget);
}

}  // namespace

void DescribeForAccessibility(const std::vector<AccessibleControl>& controls) {
  for (const AccessibleControl& control : controls) {
    if (control.view->kind == kControlKindEditUnicodeText) DescribeField(controls, control);
    if (control.view->kind == kControlKindPopupButton) DescribePopup(controls, control);
  }
}

}  // namespace platform::gtk

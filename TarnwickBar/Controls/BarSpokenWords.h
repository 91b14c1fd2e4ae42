#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace tarnwick {

// Has a screen reader say a short sentence about the view that holds the keyboard: a change that
// moves no focus and changes no value it would read by itself ("Sixth of twelve.", "5 seconds",
// "Nothing has 'city'"). Orca says a new description of the node it is on; Qt's own word of a
// description change names the node and no text, so the text travels on the accessibility bus in
// the change itself, and Qt's word follows, after which the reader reads the node's description
// afresh. Nothing is sent while no screen reader listens.
namespace BarSpokenWords {

void say(QWidget *focused, const QString &sentence);

// A recorder of every sentence said (tests), or none.
using Recorder = std::function<void(QWidget *focused, const QString &sentence)>;
void record(Recorder recorder);

} // namespace BarSpokenWords

} // namespace tarnwick

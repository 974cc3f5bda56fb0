#ifndef TOLVA_QT_TESTHOOK_H
#define TOLVA_QT_TESTHOOK_H

#include <functional>

/**
 * Lets an end-to-end test drive the running program as a user would, through its widgets and
 * never through screen positions. It is on only when the environment names a local socket in
 * TOLVA_QT_TEST_HOOK; the test connects there and sends one JSON object per line, and gets one
 * JSON object per line back. Widgets are found by object name (a path "Outer/inner" narrows
 * the search to the descendants of a widget named or classed "Outer"); actions by object name.
 * Anything that may open a modal window (clicks, triggers, slot calls, keys) runs after the
 * answer has been sent, so that the test can go on to drive that window; message boxes are
 * real windows too, whose buttons the test presses. Making a tab current or selecting a row
 * of a table ("select") is done before the answer, so that the next command sees its effect;
 * a table's rows come with its column headings. "audit" reports what a user of a widget's window
 * could not read (buttons with neither text nor picture, labels and item-view cells whose text
 * does not fit); "resize" gives the widget's window a size before the answer. "holdsplash"
 * keeps the splash screen up after start-up is done, until "releasesplash": a node that starts
 * in a second could otherwise take it away before a busy test has seen it painted.
 *
 * Only with -regtest on the command line; the socket is created for the owner only, and not
 * over an existing file. GUI thread only.
 */
namespace TestHook {

/** Starts listening when TOLVA_QT_TEST_HOOK is set; before the first window is shown. */
void Install();

/** Runs fnFinish, which takes the splash screen away, now; or, while a test holds the splash,
 *  once the test releases it. */
void FinishSplash(std::function<void()> fnFinish);

} // namespace TestHook

#endif // TOLVA_QT_TESTHOOK_H

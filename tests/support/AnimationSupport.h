#pragma once
// Window tests and animations: every QPropertyAnimation (or group) that lives
// in an object tree, as a window's animations do, can be finished at once or
// moved on by a given time, so that a test neither waits for a fade nor
// depends on how fast the machine is. Animations outside the tree (parented
// elsewhere or to nothing) are not reached.

class QObject;

// Sets every running or paused top-level animation of the tree to its end
// (their finished handlers run), again for animations those handlers start;
// an endless one is left alone. Returns how many were finished.
int FinishAnimations(QObject *ARoot);

// Moves every running or paused top-level animation of the tree AMs forward,
// at most to its end. Each is paused first, so from here on only this moves
// it, never the wall clock: the test's own clock for the fades of a window.
void AdvanceAnimations(QObject *ARoot, int AMs);

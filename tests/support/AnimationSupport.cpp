#include "AnimationSupport.h"

#include <QAbstractAnimation>
#include <QList>
#include <QObject>
#include <QPointer>
#include <algorithm>

namespace {

// Animations inside a group are moved by their group.
QList<QPointer<QAbstractAnimation>> ActiveAnimations(QObject *ARoot)
{
    QList<QPointer<QAbstractAnimation>> out;
    if (!ARoot)
        return out;
    QList<QAbstractAnimation *> all = ARoot->findChildren<QAbstractAnimation *>();
    if (auto *self = qobject_cast<QAbstractAnimation *>(ARoot))
        all.prepend(self);
    for (QAbstractAnimation *animation : all)
        if (!animation->group() && animation->state() != QAbstractAnimation::Stopped)
            out << animation;
    return out;
}

// The time an animation has run over all its loops.
int TotalCurrentTime(const QAbstractAnimation *AAnimation)
{
    const int duration = AAnimation->duration();
    return AAnimation->currentLoop() * std::max(duration, 0) + AAnimation->currentLoopTime();
}

} // namespace

int FinishAnimations(QObject *ARoot)
{
    int finished = 0;
    // Finishing one may start the next (a fade-out after a fade-in); a chain
    // longer than this is an endless one.
    for (int round = 0; round < 100; ++round) {
        int now = 0;
        for (const QPointer<QAbstractAnimation> &animation : ActiveAnimations(ARoot)) {
            if (!animation || animation->state() == QAbstractAnimation::Stopped)
                continue;
            const int total = animation->totalDuration();
            if (total < 0)
                continue;
            animation->setCurrentTime(total);
            ++now;
        }
        if (now == 0)
            break;
        finished += now;
    }
    return finished;
}

void AdvanceAnimations(QObject *ARoot, int AMs)
{
    for (const QPointer<QAbstractAnimation> &animation : ActiveAnimations(ARoot)) {
        if (!animation || animation->state() == QAbstractAnimation::Stopped)
            continue;
        if (animation->state() == QAbstractAnimation::Running)
            animation->pause();
        const int total = animation->totalDuration();
        const int target = TotalCurrentTime(animation) + AMs;
        animation->setCurrentTime(total < 0 ? target : std::min(target, total));
    }
}

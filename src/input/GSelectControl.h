#pragma once

#include "model/PhotoItem.h"

#include <QList>
#include <QSet>
#include <QUuid>

// The G-Select session as the key map drives it. Main thread.
class GSelectControl {
public:
    virtual ~GSelectControl() = default;

    // A session is running.
    virtual bool isActive() const = 0;
    // Shows the session setup (or the sign-in when signed out).
    virtual void requestStartSession() = 0;
    // Marks and uploads every photo of the list not yet marked; unmarks nothing. Returns the ids
    // of the list that are marked in the session afterwards.
    virtual QSet<QUuid> gSelectMultiple(const QList<PhotoItem>& photos) = 0;
    // Unmarks a marked photo (removing its uploads), else marks and uploads it. Returns whether
    // the photo is marked in the session afterwards (unchanged when the session refused).
    virtual bool toggleGSelect(const PhotoItem& photo) = 0;
};

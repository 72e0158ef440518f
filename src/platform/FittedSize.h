#pragma once

#include <QSize>

// `size` fitted into `box` with its shape kept (as QSize::scaled with Qt::KeepAspectRatio), but
// never thinner than one pixel: a photo of an extreme shape, a strip a few pixels high, would
// otherwise scale to nothing and leave its cell empty. Empty when either size is.
QSize fittedSize(QSize size, QSize box);

#include "learning/LearningEmbeddings.h"

#include <cmath>
#include <mutex>

namespace LearningEmbeddings {

namespace {
std::mutex mutex;
Source indexSource;
Source encoderSource;
std::function<bool()> availability;

Source copyOf(const Source& s) {
    std::lock_guard lock(mutex);
    return s;
}
}  // namespace

void setIndexSource(Source source) {
    std::lock_guard lock(mutex);
    indexSource = std::move(source);
}

void setEncoderSource(Source source) {
    std::lock_guard lock(mutex);
    encoderSource = std::move(source);
}

void setAvailability(std::function<bool()> available) {
    std::lock_guard lock(mutex);
    availability = std::move(available);
}

bool isAvailable() {
    std::function<bool()> f;
    {
        std::lock_guard lock(mutex);
        f = availability;
    }
    return f && f();
}

std::optional<Vector> indexed(const QString& path) {
    const Source s = copyOf(indexSource);
    return s ? s(path) : std::nullopt;
}

std::optional<Vector> computed(const QString& path) {
    const Source s = copyOf(encoderSource);
    return s ? s(path) : std::nullopt;
}

std::optional<Vector> of(const QString& path) {
    if (std::optional<Vector> v = indexed(path)) return v;
    return computed(path);
}

std::optional<float> dot(const Vector& a, const Vector& b) {
    if (a.empty() || a.size() != b.size()) return std::nullopt;
    float sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
}

Vector normalized(Vector v) {
    float squares = 0;
    for (float x : v) squares += x * x;
    const float length = std::sqrt(std::max(squares, 1e-8f));
    for (float& x : v) x /= length;
    return v;
}

}  // namespace LearningEmbeddings

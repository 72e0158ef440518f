#pragma once

#include "store/StoreTypes.h"

#include <QDialog>

class PhotoStore;
class QButtonGroup;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QVBoxLayout;
class QWidget;

// The smart-select sheet: criterion, cull intensity, burst interval and minimum burst size; the
// bursts found with their best shots; applying the proposal as picks. Every setting change
// recomputes at once, so what is applied is what is shown. Main thread.
class SmartSelectView : public QDialog {
    Q_OBJECT
public:
    explicit SmartSelectView(PhotoStore& store, QWidget* parent = nullptr);

    static QString intensityCaption(SmartSelectConfig::CullIntensity intensity);

private:
    void recompute();
    void apply();
    void updateConfig();
    void refresh();
    QWidget* groupRow(int groupIndex, int size, int bestIndex);

    PhotoStore& store_;
    SmartSelectConfig::SelectionCriteria criteria_ = SmartSelectConfig::SelectionCriteria::sharpness;
    SmartSelectConfig::CullIntensity intensity_ = SmartSelectConfig::CullIntensity::normal;
    double burstThreshold_ = 2.0;
    int minGroupSize_ = 2;
    bool applied_ = false;

    QButtonGroup* criteriaGroup_ = nullptr;
    QButtonGroup* intensityGroup_ = nullptr;
    QLabel* intensityCaption_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* sliderText_ = nullptr;
    QSpinBox* stepper_ = nullptr;
    QLabel* stepperText_ = nullptr;
    QWidget* notice_ = nullptr;
    QWidget* resultArea_ = nullptr;
    QVBoxLayout* resultLayout_ = nullptr;
    QPushButton* applyButton_ = nullptr;
};

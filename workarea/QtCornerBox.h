#pragma once

#include <QWidget>

// The small square where the two rulers meet.
class QtCornerBox : public QWidget
{
    Q_OBJECT

public:
    explicit QtCornerBox(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

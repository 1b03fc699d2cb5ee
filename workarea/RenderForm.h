#pragma once

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <memory>

class Graph;
class PGraphicsScene;

namespace Ui {
class RenderForm;
}

// The work area as the main window sees it: the bed in its view, placing and clearing files,
// scaling the selected item and relaying its rectangle.
class RenderForm : public QWidget
{
    Q_OBJECT

public:
    static constexpr double bedSize = 3000;

    explicit RenderForm(QWidget* parent = nullptr);
    ~RenderForm() override;

    void AddFile(const QString& path);
    void ClearItems();
    QPointF SelectedPos() const;

    PGraphicsScene* workScene() const { return scene.get(); }
    Graph* view() const;

signals:
    void SigRect(QRectF rect);

public slots:
    void SlotGetRect(QRectF m);
    void SlotLineEditScale(double w);

private:
    Ui::RenderForm* ui = nullptr;
    // Destroyed with the form, after the view that shows it.
    std::unique_ptr<PGraphicsScene> scene;
};

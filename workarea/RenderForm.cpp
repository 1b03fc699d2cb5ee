/*
 * Builds the work area: a PGraphicsScene the size of the bed, shown in the form's Graph view, with
 * the view's own keyboard focus turned off. It passes file, clearing and scaling requests on to
 * the scene, and relays the scene's SigRect as its own.
 */
#include "RenderForm.h"

#include "Graph.h"
#include "PGraphicsScene.h"
#include "ui_RenderForm.h"

#include <QGLFormat>
#include <QGLWidget>

RenderForm::RenderForm(QWidget* parent) : QWidget(parent), ui(new Ui::RenderForm)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("RenderForm"));
    ui->setupUi(this);
    setWindowTitle(tr("Form"));

    scene = std::make_unique<PGraphicsScene>();
    scene->setSceneRect(0, 0, bedSize, bedSize);
    connect(scene.get(), &PGraphicsScene::SigRect, this, &RenderForm::SlotGetRect);

    Graph* graph = ui->graphicsView;
    // Gives the view a multisampled OpenGL viewport. Full viewport updates redraw all of it on
    // each change.
    graph->setViewport(new QGLWidget(QGLFormat(QGL::SampleBuffers)));
    graph->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    graph->viewport()->setMouseTracking(true); // the rulers' markers follow the pointer
    graph->setScene(scene.get());
    graph->setDragMode(QGraphicsView::ScrollHandDrag);
    // Setting the scene gives the view keyboard focus; the work area takes none.
    graph->setFocusPolicy(Qt::NoFocus);
    graph->show();
}

RenderForm::~RenderForm()
{
    // Detaches the scene first: the unique_ptr deletes the scene before the base QWidget deletes
    // the view, so the view must not still point to it.
    ui->graphicsView->setScene(nullptr);
    delete ui;
}

Graph* RenderForm::view() const
{
    return ui->graphicsView;
}

void RenderForm::SlotGetRect(QRectF m)
{
    emit SigRect(m);
}

void RenderForm::SlotLineEditScale(double w)
{
    scene->ScaleSelected(w);
    // repaint draws at once. update then schedules a further redraw.
    ui->graphicsView->repaint();
    ui->graphicsView->update();
}

void RenderForm::AddFile(const QString& path)
{
    scene->AddFile(path);
}

void RenderForm::ClearItems()
{
    scene->ClearItems();
}

QPointF RenderForm::SelectedPos() const
{
    return scene->SelectedPos();
}

#include "app/host/framework/graphics.hpp"

#include <string>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

#include "app/core/graphics_choice.hpp"

namespace veltra::app::framework {
namespace {

// The renderer string of the OpenGL that Qt Quick would draw with, or empty.
std::string opengl_renderer(QOpenGLContext& context) {
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) {
        return {};
    }
    const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    std::string renderer = text == nullptr ? std::string{} : std::string(text);
    context.doneCurrent();
    return renderer;
}

}  // namespace

void choose_scene_graph_backend() {
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ||
        qEnvironmentVariableIsSet("QSG_RHI_BACKEND") ||
        QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL) {
        return;
    }
    // The context the web engine shares (Qt::AA_ShareOpenGLContexts): made
    // current for one query before the engine uses it.
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (shared == nullptr) {
        return;
    }
    if (is_software_rasterizer(opengl_renderer(*shared))) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
}

}  // namespace veltra::app::framework

#pragma once

namespace veltra::app::framework {

// Without a GPU (a software OpenGL such as llvmpipe, as under Xvfb or in a
// virtual machine), the window draws the web engine's frames with Qt Quick's
// software renderer: the engine composites in software then anyway, and the
// software renderer repaints only what changed, where the software OpenGL
// path uploads and draws the whole view for every frame. Runs after the
// QApplication exists and before the first window; a backend the user chose
// (QT_QUICK_BACKEND, QSG_RHI_BACKEND) is left alone.
void choose_scene_graph_backend();

}  // namespace veltra::app::framework

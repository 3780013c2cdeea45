#include "ShowCommand.h"
#include "TForm1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    TForm1 form;
    ShowAsStarted(form);
    return application.exec();
}

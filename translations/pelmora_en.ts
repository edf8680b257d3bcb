<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- English captions for the window's Russian menus and dialog boxes.
     One <message> per Russian text; compiled by lrelease at build time. -->
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>TfmMain</name>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Открыть</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Команда</source>
        <translation>Command</translation>
    </message>
    <message>
        <source>Экспорт</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Текстура (*.bmp)</source>
        <translation>Texture (*.bmp)</translation>
    </message>
    <message>
        <source>Альфа-Цвет (*.bmp)</source>
        <translation>Alpha Color (*.bmp)</translation>
    </message>
    <message>
        <source>Текстура + Альфа-Цвет</source>
        <translation>Texture + Alpha Color</translation>
    </message>
    <message>
        <source>Стандарт (*.tga)</source>
        <translation>Standard (*.tga)</translation>
    </message>
    <message>
        <source>Повернутый (*.tga)</source>
        <translation>Rotated (*.tga)</translation>
    </message>
    <message>
        <source>Заменить</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>Опции</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>Растянуть</source>
        <translation>Stretch</translation>
    </message>
    <message>
        <source>Информация</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Пересчитывать мип-уровни</source>
        <translation>Rebuild mip levels</translation>
    </message>
    <message>
        <source>Заменён полный размер; меньшие мип-уровни (%1 из %2) остались прежними</source>
        <translation>Full size replaced; %1 of %2 smaller mip levels keep the old picture</translation>
    </message>
    <message>
        <source>Заменены полный размер и все мип-уровни (%1)</source>
        <translation>Full size and all %1 smaller mip levels replaced</translation>
    </message>
    <message>
        <source>Все форматы</source>
        <translation>All formats</translation>
    </message>
    <message>
        <source>Помощь</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>О Программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Подтвердить</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>&amp;Да</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>&amp;Нет</source>
        <translation>&amp;No</translation>
    </message>
</context>
</TS>

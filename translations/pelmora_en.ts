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
        <source>Дизеринг палитры</source>
        <translation>Dither palettes</translation>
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
    <message>
        <source>Вписать с сохранением пропорций</source>
        <translation>Fit Keeping Proportions</translation>
    </message>
    <message>
        <source>Масштаб колесом и прокрутка</source>
        <translation>Zoom with Wheel and Pan</translation>
    </message>
    <message>
        <source>Шахматный фон под прозрачным</source>
        <translation>Checkerboard behind Transparency</translation>
    </message>
    <message>
        <source>Пиксель под курсором</source>
        <translation>Pixel under Cursor</translation>
    </message>
    <message>
        <source>Фильтр списка словарей</source>
        <translation>Dictionary List Filter</translation>
    </message>
    <message>
        <source>Инструменты</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>Найти…</source>
        <translation>Find…</translation>
    </message>
    <message>
        <source>Экспортировать всё в PNG…</source>
        <translation>Export All as PNG…</translation>
    </message>
    <message>
        <source>Импортировать папку…</source>
        <translation>Import Folder…</translation>
    </message>
    <message>
        <source>Отменить последнее изменение</source>
        <translation>Undo Last Change</translation>
    </message>
    <message>
        <source>Экспорт всех текстур в PNG</source>
        <translation>Export all textures as PNG</translation>
    </message>
    <message>
        <source>Папка, куда записать PNG:</source>
        <translation>Folder to write the PNG files to:</translation>
    </message>
    <message>
        <source>В папке уже есть файлы. Заменить файлы с теми же именами?</source>
        <translation>The folder already holds files. Replace the files of the same names?</translation>
    </message>
    <message>
        <source>Экспорт в PNG…</source>
        <translation>Exporting as PNG…</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Импорт из папки</source>
        <translation>Import from a folder</translation>
    </message>
    <message>
        <source>Папка с картинками, разложенными как при экспорте:</source>
        <translation>Folder with the pictures, laid out as the export lays them out:</translation>
    </message>
    <message>
        <source>Импорт отменён: ничего не записано</source>
        <translation>Import cancelled: nothing written</translation>
    </message>
    <message>
        <source>Запись…</source>
        <translation>Writing…</translation>
    </message>
    <message>
        <source>Экспортировано файлов: %1 в %2</source>
        <translation>Exported %1 files to %2</translation>
    </message>
    <message>
        <source>; оставлено существующих: %1</source>
        <translation>; kept %1 existing</translation>
    </message>
    <message>
        <source>; неподдерживаемых: %1</source>
        <translation>; %1 unsupported</translation>
    </message>
    <message>
        <source>Экспорт прерван. </source>
        <translation>Export cancelled. </translation>
    </message>
    <message>
        <source>Заменена текстура %1</source>
        <translation>Replaced texture %1</translation>
    </message>
    <message>
        <source>; альфа-канал картинки не учтён: у текстуры его нет</source>
        <translation>; the picture&apos;s alpha is ignored: the texture has none</translation>
    </message>
    <message>
        <source>Текстура %1 теперь %2x%3</source>
        <translation>Texture %1 is now %2x%3</translation>
    </message>
    <message>
        <source>Картинка %1x%2, а текстура %3x%4.
Изменить размер текстуры по картинке? Меньшие мип-уровни, если они есть, будут построены заново.</source>
        <translation>The picture is %1x%2, the texture %3x%4.
Should the texture take the picture&apos;s size? Its smaller mip levels, if any, will be rebuilt.</translation>
    </message>
    <message>
        <source>замена текстуры %1 в %2</source>
        <translation>replacement of texture %1 in %2</translation>
    </message>
    <message>
        <source>Импорт в %1: заменено %2, без изменений %3, отказано %4</source>
        <translation>Import into %1: %2 replaced, %3 unchanged, %4 refused</translation>
    </message>
    <message>
        <source>импорт в %1</source>
        <translation>import into %1</translation>
    </message>
    <message>
        <source>Найдено текстур: %1</source>
        <translation>Found %1 textures</translation>
    </message>
    <message>
        <source>Нечего отменять</source>
        <translation>Nothing to undo</translation>
    </message>
    <message>
        <source>Отменено: %1</source>
        <translation>Undone: %1</translation>
    </message>
    <message>
        <source>Просторное окно: списки растут с окном</source>
        <translation>Workbench: lists grow with the window</translation>
    </message>
    <message>
        <source>Файл %1 изменён другой программой.
Прочитать его заново?</source>
        <translation>%1 was changed by another program.
Read it again?</translation>
    </message>
    <message>
        <source>Файл изменён другой программой; запись в него будет отказана, пока он не прочитан заново</source>
        <translation>The file was changed by another program; writes are refused until it is read again</translation>
    </message>
    <message>
        <source>Файл %1 прочитан заново</source>
        <translation>%1 was read again</translation>
    </message>
    <message>
        <source>%1 изменён другой программой после того, как был прочитан: ничего не записано. Файл прочитан заново; повторите команду.</source>
        <translation>%1 was changed by another program after it was read: nothing was written. The file was read again; run the command again.</translation>
    </message>
    <message>
        <source>%1: нет такого файла; записи архива перечислены по %2</source>
        <translation>%1: no such file; the archive's entries are listed from %2</translation>
    </message>
    <message>
        <source>%1 не похож на словарь текстур: он не начинается с блока словаря текстур</source>
        <translation>%1 does not look like a texture dictionary: it does not begin with a texture dictionary chunk</translation>
    </message>
    <message>
        <source>Чтение картинок…</source>
        <translation>Reading the pictures…</translation>
    </message>
    <message>
        <source>Отмена…</source>
        <translation>Cancelling…</translation>
    </message>
    <message>
        <source>; можно отменить ещё %1</source>
        <translation>; %1 more can be undone</translation>
    </message>
    <message>
        <source>Заменить: %1; без изменений: %2; отказ: %3; без картинки: %4; файлов не использовано: %5</source>
        <translation>To replace: %1; unchanged: %2; refused: %3; without a picture: %4; files not used: %5</translation>
    </message>
    <message>
        <source>Ни одна картинка не названа как текстура. Картинки архива берутся из папки каждой записи (ПАПКА/ЗАПИСЬ/), как их раскладывает «Экспортировать всё в PNG».</source>
        <translation>No picture is named as a texture. An archive's pictures are read from each entry's folder (FOLDER/ENTRY/), as Export All as PNG lays them out.</translation>
    </message>
    <message>
        <source>Ни одна картинка не названа как текстура, как их называет экспорт.</source>
        <translation>No picture is named as a texture, the way export names them.</translation>
    </message>
    <message>
        <source>Текстуры других форматов, кроме DXT1 и DXT3, заменяются с опцией «Все форматы» (меню «Опции»).</source>
        <translation>Textures of formats other than DXT1 and DXT3 are replaced with the All formats option (Options menu).</translation>
    </message>
    <message>
        <source>заменяются только текстуры DXT1 и DXT3</source>
        <translation>only DXT1 and DXT3 textures can be replaced</translation>
    </message>
    <message>
        <source>текстуры этого формата не заменяются</source>
        <translation>textures of this format cannot be replaced</translation>
    </message>
    <message>
        <source>текстуры с палитрой не заменяются: новым пикселям нужна бы новая палитра</source>
        <translation>palettised textures cannot be replaced, as new pixels would need a new palette</translation>
    </message>
    <message>
        <source>нет текстуры с таким именем</source>
        <translation>no texture of this name</translation>
    </message>
    <message>
        <source>нет записи словаря с таким именем</source>
        <translation>no dictionary entry of this name</translation>
    </message>
    <message>
        <source>не картинка: её расширение не из тех, что читает импорт</source>
        <translation>not a picture: its extension is none of the picture formats import reads</translation>
    </message>
    <message>
        <source>папка: картинки словаря берутся из самой его папки</source>
        <translation>a folder: the pictures of a dictionary are read from its folder itself</translation>
    </message>
    <message>
        <source>не в папке записи: картинки архива берутся из ПАПКА/ЗАПИСЬ/</source>
        <translation>not in an entry's folder: an archive's pictures are read from DIR/ENTRY/</translation>
    </message>
    <message>
        <source>больше одной картинки</source>
        <translation>more than one picture</translation>
    </message>
    <message>
        <source>; оставьте одну</source>
        <translation>; keep one</translation>
    </message>
    <message>
        <source>, а </source>
        <translation>, but </translation>
    </message>
    <message>
        <source>; под другим именем, так как своё было уже занято: %1</source>
        <translation>; under another name, as its own was taken: %1</translation>
    </message>
    <message>
        <source>заменить</source>
        <translation>replace</translation>
    </message>
    <message>
        <source>без изменений</source>
        <translation>unchanged</translation>
    </message>
    <message>
        <source>отказ: %1</source>
        <translation>refused: %1</translation>
    </message>
    <message>
        <source> в записи '</source>
        <translation> in entry '</translation>
        <source>Правка</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Добавить текстуру…</source>
        <translation>Add Texture…</translation>
    </message>
    <message>
        <source>Удалить текстуру</source>
        <translation>Remove Texture</translation>
    </message>
    <message>
        <source>Переименовать текстуру…</source>
        <translation>Rename Texture…</translation>
    </message>
    <message>
        <source>Сменить формат…</source>
        <translation>Change Format…</translation>
    </message>
    <message>
        <source>Править в другой программе</source>
        <translation>Edit in Another Program</translation>
    </message>
    <message>
        <source>Программа для правки…</source>
        <translation>Program to Edit In…</translation>
    </message>
    <message>
        <source>Новый словарь из папки…</source>
        <translation>New Dictionary from Folder…</translation>
    </message>
    <message>
        <source>Сжать архив</source>
        <translation>Compact Archive</translation>
    </message>
    <message>
        <source>по картинке: DXT1 без альфы, DXT5 с альфой</source>
        <translation>by the picture: DXT1 without alpha, DXT5 with alpha</translation>
    </message>
    <message>
        <source>Формат:</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>Картинка %1x%2, а текстура %3 — %4x%5.
Изменить размер текстуры по картинке?</source>
        <translation>The picture is %1x%2 and texture %3 is %4x%5.
Resize the texture to the picture?</translation>
    </message>
    <message>
        <source>Правка не записана: %1</source>
        <translation>Edit not written: %1</translation>
    </message>
    <message>
        <source>Новая текстура</source>
        <translation>New Texture</translation>
    </message>
    <message>
        <source>Картинка:</source>
        <translation>Picture:</translation>
    </message>
    <message>
        <source>Картинка новой текстуры</source>
        <translation>Picture of the New Texture</translation>
    </message>
    <message>
        <source>Альфа (яркость), необязательно:</source>
        <translation>Alpha (brightness), optional:</translation>
    </message>
    <message>
        <source>Картинка альфы</source>
        <translation>Alpha Picture</translation>
    </message>
    <message>
        <source>Имя:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Имя альфы:</source>
        <translation>Alpha name:</translation>
    </message>
    <message>
        <source>Построить мип-уровни</source>
        <translation>Build mip levels</translation>
    </message>
    <message>
        <source>Удалить текстуру %1?</source>
        <translation>Remove texture %1?</translation>
    </message>
    <message>
        <source>Переименовать текстуру</source>
        <translation>Rename Texture</translation>
    </message>
    <message>
        <source>Сменить формат текстуры</source>
        <translation>Change the Texture's Format</translation>
    </message>
    <message>
        <source>Построить мип-уровни (уже имеющиеся строятся заново всегда)</source>
        <translation>Build mip levels (existing ones are always rebuilt)</translation>
    </message>
    <message>
        <source>Новый словарь из папки</source>
        <translation>New Dictionary from Folder</translation>
    </message>
    <message>
        <source>Папка с картинками:</source>
        <translation>Folder of pictures:</translation>
    </message>
    <message>
        <source>Папка с картинками</source>
        <translation>Folder of Pictures</translation>
    </message>
    <message>
        <source>Новый файл:</source>
        <translation>New file:</translation>
    </message>
    <message>
        <source>Новый словарь</source>
        <translation>New Dictionary</translation>
    </message>
    <message>
        <source>Сжатие архива…</source>
        <translation>Compacting the archive…</translation>
    </message>
    <message>
        <source>Не удалось открыть %1 в %2</source>
        <translation>Could not open %1 in %2</translation>
    </message>
    <message>
        <source>программе для PNG</source>
        <translation>the program for PNG</translation>
    </message>
    <message>
        <source>Программа для правки текстур</source>
        <translation>Program to Edit Textures In</translation>
    </message>
    <message>
        <source>Программы (*)</source>
        <translation>Programs (*)</translation>
    </message>
    <message>
        <source>Текстуры правятся в %1</source>
        <translation>Textures are edited in %1</translation>
    </message>
    <message>
        <source>Снова править в программе, которую система открывает для PNG?</source>
        <translation>Edit in the program the desktop opens PNG files with again?</translation>
    </message>
    <message>
        <source>Текстуры правятся в программе, которую система открывает для PNG</source>
        <translation>Textures are edited in the program the desktop opens PNG files with</translation>
    </message>
    <message>
        <source>Имя «%1»: имена текстур — текст ASCII (латинские буквы, цифры, знаки, пробелы)</source>
        <translation>Name “%1”: texture names are ASCII text (letters, digits, punctuation, spaces)</translation>
    </message>
    <message>
        <source>добавление текстуры %1 в %2</source>
        <translation>adding texture %1 to %2</translation>
    </message>
    <message>
        <source>Добавлена текстура %1 (%2x%3)</source>
        <translation>Added texture %1 (%2x%3)</translation>
    </message>
    <message>
        <source>удаление текстуры %1 из %2</source>
        <translation>removing texture %1 from %2</translation>
    </message>
    <message>
        <source>Удалена текстура %1</source>
        <translation>Removed texture %1</translation>
    </message>
    <message>
        <source>переименование текстуры %1 в %2</source>
        <translation>renaming texture %1 in %2</translation>
    </message>
    <message>
        <source>Текстура %1 теперь называется %2</source>
        <translation>Texture %1 is now called %2</translation>
    </message>
    <message>
        <source>смена формата текстуры %1 в %2</source>
        <translation>changing the format of texture %1 in %2</translation>
    </message>
    <message>
        <source>Текстура %1 теперь в формате %2</source>
        <translation>Texture %1 is now %2</translation>
    </message>
    <message>
        <source>новый словарь %1</source>
        <translation>new dictionary %1</translation>
    </message>
    <message>
        <source>Создан словарь %1: текстур %2</source>
        <translation>Made dictionary %1: %2 textures</translation>
    </message>
    <message>
        <source>сжатие архива %1</source>
        <translation>compacting archive %1</translation>
    </message>
    <message>
        <source>Архив %1 сжат: %2 байт вместо %3</source>
        <translation>Archive %1 compacted: %2 bytes instead of %3</translation>
    </message>
    <message>
        <source>В архиве %1 нет пустых мест: сжимать нечего</source>
        <translation>Archive %1 has no holes: there is nothing to compact</translation>
    </message>
    <message>
        <source>Текстура %1 открыта для правки: %2</source>
        <translation>Texture %1 is open for editing: %2</translation>
    </message>
    <message>
        <source>Текстура %1 не обновлена: картинка %2x%3, а текстура %4x%5</source>
        <translation>Texture %1 not updated: the picture is %2x%3 and the texture %4x%5</translation>
    </message>
    <message>
        <source>правка текстуры %1 в %2</source>
        <translation>editing texture %1 in %2</translation>
    </message>
    <message>
        <source>Текстура %1 обновлена из %2</source>
        <translation>Texture %1 updated from %2</translation>
    </message>
</context>
<context>
    <name>TFindDialog</name>
    <message>
        <source>Поиск текстур</source>
        <translation>Find Textures</translation>
    </message>
    <message>
        <source>имя или шаблон с * и ?</source>
        <translation>name, or a pattern with * and ?</translation>
    </message>
    <message>
        <source>Найти</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>Словарь</source>
        <translation>Dictionary</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>Index</translation>
    </message>
    <message>
        <source>Имя</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Размер</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Формат</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>Показать</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Найдено по альфа-имени</source>
        <translation>Found by alpha name</translation>
    </message>
</context>
<context>
    <name>TImportDialog</name>
    <message>
        <source>Импорт из папки</source>
        <translation>Import from a Folder</translation>
    </message>
    <message>
        <source>Текстура</source>
        <translation>Texture</translation>
    </message>
    <message>
        <source>Картинка</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>PSNR, дБ</source>
        <translation>PSNR, dB</translation>
    </message>
    <message>
        <source>Что будет</source>
        <translation>What happens</translation>
    </message>
    <message>
        <source>Записать</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Размер по картинке</source>
        <translation>Take the picture's size</translation>
    </message>
    <message>
        <source>Пересчитывать мип-уровни</source>
        <translation>Rebuild mip levels</translation>
    </message>
    <message>
        <source>формат текстуры</source>
        <translation>the texture's format</translation>
    </message>
    <message>
        <source>Показать все строки</source>
        <translation>Show all rows</translation>
    </message>
    <message>
        <source>Формат:</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>не используется: %1</source>
        <translation>not used: %1</translation>
    </message>
</context>
</TS>

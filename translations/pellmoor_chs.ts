<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DeviceClaim</name>
    <message>
        <source>The device is in use by another Molvane process (pid %1).</source>
        <translation>设备正被另一个 Molvane 进程（PID %1）占用。</translation>
    </message>
    <message>
        <source>The device is in use by another Molvane process.</source>
        <translation>设备正被另一个 Molvane 进程占用。</translation>
    </message>
    <message>
        <source>Can not reserve the device for this job: %1</source>
        <translation>无法为此任务占用设备：%1</translation>
    </message>
    <message>
        <source>No device has the drive or label %1.</source>
        <translation>没有驱动器或卷标为 %1 的设备。</translation>
    </message>
    <message>
        <source>Several devices were found: name the one to use by its drive or label.</source>
        <translation>找到多个设备：请用驱动器或卷标指定要使用的设备。</translation>
    </message>
    <message>
        <source>The device is gone: its drive was unplugged or unmounted.</source>
        <translation>设备已断开：其驱动器已被拔出或卸载。</translation>
    </message>
    <message>
        <source>The cartridge read differently twice in a row: its connection is unstable. Clean the cartridge's edge contacts, reseat it and try again.</source>
        <translation>卡带连续两次读取的内容不同：连接不稳定。请清洁卡带的金手指，重新插好后再试。</translation>
    </message>
</context>
<context>
    <name>About</name>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Oskerin Driver Series</source>
        <translation>Oskerin 驱动程序系列</translation>
    </message>
    <message>
        <source>Molvane</source>
        <translation>Molvane</translation>
    </message>
    <message>
        <source>Web site: &lt;a href=&quot;https://www.oskerin.example/&quot;&gt;www.oskerin.example&lt;/a&gt;</source>
        <translation>网站：&lt;a href=&quot;https://www.oskerin.example/&quot;&gt;www.oskerin.example&lt;/a&gt;</translation>
    </message>
    <message>
        <source>This program and device, called set, enables to:
- make game backups from owned cartridges and play them on PC,
- test written by yourself games directly on console 
  (rewritable cartridge required).
</source>
        <translation>本程序与设备（合称套件）可以：
- 备份您拥有的卡带中的游戏，并在电脑上游玩；
- 在主机上直接测试您自己编写的游戏
  （需要可擦写卡带）。
</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>版本 %1</translation>
    </message>
    <message>
        <source>Built with Qt %1, used under the GNU LGPL version 3. The licence texts come with the program.</source>
        <translation>使用 Qt %1 构建，依 GNU LGPL 第 3 版使用。许可证文本随程序提供。</translation>
    </message>
    <message>
        <source>ROM catalogue: %1 (&lt;a href=&quot;%2&quot;&gt;licence&lt;/a&gt;)</source>
        <translation>ROM 目录：%1（&lt;a href=&quot;%2&quot;&gt;许可证&lt;/a&gt;）</translation>
    </message>
</context>
<context>
    <name>DumpThread</name>
    <message>
        <source>Unstable chunk at %1 KB: in %2 reads, %3 bits read neither way by a clear majority (reads of 1 per bit: %4).</source>
        <translation>不稳定的数据块位于 %1 KB：%2 次读取中，有 %3 位没有明确的多数结果（每位读为 1 的次数：%4）。</translation>
    </message>
    <message>
        <source>Bits of the chunk at %1 KB read neither way clearly in %2 reads: the connection is unstable. Clean the cartridge&apos;s edge contacts, reseat it and try again.</source>
        <translation>位于 %1 KB 的数据块中有些位在 %2 次读取中没有明确结果：连接不稳定。请清洁卡带的金手指，重新插好后再试。</translation>
    </message>
    <message>
        <source>Unstable chunk at %1 KB: in %2 reads, %3 bits read differently; each was decided by a clear majority (reads of 1 per bit: %4%5).</source>
        <translation>不稳定的数据块位于 %1 KB：%2 次读取中，有 %3 位读数不同；每一位均按明确的多数结果确定（每位读为 1 的次数：%4%5）。</translation>
    </message>
    <message>
        <source>, and %1 more</source>
        <translation>，另有 %1 位</translation>
    </message>
    <message>
        <source>Can not open device.</source>
        <translation>无法打开设备。</translation>
    </message>
    <message>
        <source>Can not dump into %1: it is a folder.</source>
        <translation>无法备份到 %1：它是一个文件夹。</translation>
    </message>
    <message>
        <source>Can not dump into %1: its links do not lead to a file.</source>
        <translation>无法备份到 %1：它的链接没有指向一个文件。</translation>
    </message>
    <message>
        <source>Can not dump into %1: it is this program&apos;s own standard input, output or error.</source>
        <translation>无法备份到 %1：它是本程序自己的标准输入、输出或错误输出。</translation>
    </message>
    <message>
        <source>Can not dump into %1: it is read-only.</source>
        <translation>无法备份到 %1：它是只读的。</translation>
    </message>
    <message>
        <source>Can not dump into %1: another dump is being written to it.</source>
        <translation>无法备份到 %1：另一个备份正在写入它。</translation>
    </message>
    <message>
        <source>Cause: %1 was replaced while the dump was written; %2 was not changed.</source>
        <translation>原因：%1 在备份写入期间被替换；%2 未被改动。</translation>
    </message>
    <message>
        <source>Can not dump into %1: it is not a regular file (a pipe, a device or a socket).</source>
        <translation>无法备份到 %1：它不是普通文件（而是管道、设备或套接字）。</translation>
    </message>
    <message>
        <source>Can not dump into %1: it is on the device&apos;s own drive; choose a folder elsewhere.</source>
        <translation>无法备份到 %1：它位于设备自身的驱动器上；请选择其他位置的文件夹。</translation>
    </message>
    <message>
        <source>Dumping cartridge,please wait ...</source>
        <translation>正在备份卡带，请稍候……</translation>
    </message>
    <message>
        <source>Title: </source>
        <translation>游戏名称：</translation>
    </message>
    <message>
        <source>SERIAL: </source>
        <translation>产品编号：</translation>
    </message>
    <message>
        <source>YEAR: </source>
        <translation>发售日期：</translation>
    </message>
    <message>
        <source>FILE: </source>
        <translation>文件：</translation>
    </message>
    <message>
        <source>SIZE: </source>
        <translation>容量：</translation>
    </message>
    <message>
        <source>Create file error!</source>
        <translation>无法创建文件！</translation>
    </message>
    <message>
        <source>Dump rom error!</source>
        <translation>备份 ROM 出错！</translation>
    </message>
    <message>
        <source>The cartridge was pulled or changed during the dump.</source>
        <translation>备份过程中卡带被拔出或更换。</translation>
    </message>
    <message>
        <source>Dump rom canceled!</source>
        <translation>备份已取消！</translation>
    </message>
    <message>
        <source>Dump rom success!</source>
        <translation>备份 ROM 成功！</translation>
    </message>
    <message>
        <source>Cause: %1</source>
        <translation>原因：%1</translation>
    </message>
    <message>
        <source>Cause: the device stopped answering.</source>
        <translation>原因：设备已停止响应。</translation>
    </message>
    <message>
        <source>The dump did not finish: %1 keeps the %2 KB read so far; %3 was not changed.</source>
        <translation>备份未完成：%1 保存了目前已读取的 %2 KB；%3 未被改动。</translation>
    </message>
    <message>
        <source>The whole dump is in %1; %2 could not be replaced.</source>
        <translation>完整的备份保存在 %1 中；无法替换 %2。</translation>
    </message>
    <message>
        <source>Catalogue: %1 is catalogued at %2KB; reading that much first.</source>
        <translation>目录：%1 的收录大小为 %2KB，先读取这么多。</translation>
    </message>
    <message>
        <source>Catalogue: no catalogued dump of %1 matches these %2KB (a hack, a prototype, another revision or a bad read); reading on to %3KB so nothing is lost.</source>
        <translation>目录：%1 的收录 ROM 中没有与这 %2KB 相符的（可能是修改版、原型、其他版本或读取错误）；继续读取到 %3KB，以免丢失数据。</translation>
    </message>
    <message>
        <source>Reading the cartridge a second time to prove the dump ...</source>
        <translation>正在第二次读取卡带以验证备份 ...</translation>
    </message>
    <message>
        <source>Proven: a second read of the cartridge gave the same %1 KB.</source>
        <translation>已验证：第二次读取卡带得到相同的 %1 KB。</translation>
    </message>
    <message>
        <source>The dump did not finish: %1 keeps the %2 KB read so far.</source>
        <translation>转储未完成：%1 保存了目前已读取的 %2 KB。</translation>
    </message>
    <message>
        <source>Can not dump into %1: it is not a folder.</source>
        <translation>无法转储到 %1：它不是文件夹。</translation>
    </message>
    <message>
        <source>Saved as %1.</source>
        <translation>已保存为 %1。</translation>
    </message>
    <message>
        <source>Cause: every name up to &quot;%1&quot; is taken.</source>
        <translation>原因：直到“%1”的所有名称均已被占用。</translation>
    </message>
    <message>
        <source>The whole dump is in %1; it could not be given a name of its own in %2.</source>
        <translation>完整的转储在 %1 中；无法在 %2 中为其取得自己的名称。</translation>
    </message>
    <message>
        <source>The dump did not finish: %1 keeps the %2 KB read so far; %3 was not created.</source>
        <translation>备份未完成：%1 保存了目前已读取的 %2 KB；%3 未被创建。</translation>
    </message>
    <message>
        <source>Cause: %1 was replaced while the dump was written; %2 was not created.</source>
        <translation>原因：%1 在备份写入期间被替换；%2 未被创建。</translation>
    </message>
    <message>
        <source>Cause: %1 could not be removed.</source>
        <translation>原因：无法删除 %1。</translation>
    </message>
    <message>
        <source>The same cartridge as %1: not written again.</source>
        <translation>与 %1 是同一张卡带：不再重复写入。</translation>
    </message>
</context>
<context>
    <name>FlashThread</name>
    <message>
        <source>The cartridge read differently twice at %1 KB while it was compared with the image: nothing was erased or programmed.</source>
        <translation>与镜像比较时，卡带在 %1 KB 处两次读取结果不同：未擦除也未写入任何内容。</translation>
    </message>
    <message>
        <source>Cause: the cartridge&apos;s flash chip, whose ID does not tell its size, does not answer at %1 KB: the image (%2 KB) is larger than the chip.</source>
        <translation>原因：卡带的闪存芯片（其 ID 未给出容量）在 %1 KB 处没有应答：镜像（%2 KB）大于芯片。</translation>
    </message>
    <message>
        <source>Can not open device.</source>
        <translation>无法打开设备。</translation>
    </message>
    <message>
        <source>Can not flash %1: it is a folder.</source>
        <translation>无法烧录 %1：它是一个文件夹。</translation>
    </message>
    <message>
        <source>Can not flash %1: it is not a regular file (a pipe, a device or a socket).</source>
        <translation>无法烧录 %1：它不是普通文件（而是管道、设备或套接字）。</translation>
    </message>
    <message>
        <source>Can not open %1: %2</source>
        <translation>无法打开 %1：%2</translation>
    </message>
    <message>
        <source>Send command error!</source>
        <translation>向设备发送命令失败！</translation>
    </message>
    <message>
        <source>Can not find flash cartridge.</source>
        <translation>未找到闪存卡带。</translation>
    </message>
    <message>
        <source>Find flash cartridge.</source>
        <translation>已找到闪存卡带。</translation>
    </message>
    <message>
        <source>Unknow rom format.</source>
        <translation>无法识别的 ROM 格式。</translation>
    </message>
    <message>
        <source>Rom file too large.</source>
        <translation>ROM 文件过大。</translation>
    </message>
    <message>
        <source>Erasing cartridge,please wait ...</source>
        <translation>正在擦除卡带，请稍候……</translation>
    </message>
    <message>
        <source>Erase cartridge timeout!</source>
        <translation>擦除卡带超时！</translation>
    </message>
    <message>
        <source>Read erase status error!</source>
        <translation>读取擦除状态失败！</translation>
    </message>
    <message>
        <source>Erase cartridge error!</source>
        <translation>擦除卡带失败！</translation>
    </message>
    <message>
        <source>Erase cartridge finished.</source>
        <translation>卡带擦除完成。</translation>
    </message>
    <message>
        <source>Erase time: </source>
        <translation>擦除用时：</translation>
    </message>
    <message>
        <source>Flashing cartridge,please wait ...</source>
        <translation>正在烧录卡带，请稍候……</translation>
    </message>
    <message>
        <source>FILE: </source>
        <translation>文件：</translation>
    </message>
    <message>
        <source>SIZE: </source>
        <translation>容量：</translation>
    </message>
    <message>
        <source>Read transfer key error!</source>
        <translation>读取传输密钥失败！</translation>
    </message>
    <message>
        <source>Read rom file error!</source>
        <translation>读取 ROM 文件失败！</translation>
    </message>
    <message>
        <source>Write cartridge error!</source>
        <translation>写入卡带失败！</translation>
    </message>
    <message>
        <source>Read cartridge error!</source>
        <translation>读取卡带失败！</translation>
    </message>
    <message>
        <source>Check error: </source>
        <translation>校验错误：</translation>
    </message>
    <message>
        <source> KB</source>
        <translation> KB</translation>
    </message>
    <message>
        <source>The flash chip is still busy with an earlier erase; waiting for it to finish ...</source>
        <translation>闪存芯片仍在执行之前的擦除，正在等待其完成……</translation>
    </message>
    <message>
        <source>The flash chip did not become ready. Nothing was erased or written. Power-cycle the cartridge before trying again.</source>
        <translation>闪存芯片始终未就绪，未擦除或写入任何内容。请先断电重启卡带再重试。</translation>
    </message>
    <message>
        <source>Stop pressed: the erase in progress is finished first, then the job stops ...</source>
        <translation>已按下停止：先等待正在进行的擦除完成，然后停止任务……</translation>
    </message>
    <message>
        <source>The chip did not finish erasing. Power-cycle the cartridge before using it again.</source>
        <translation>芯片未能完成擦除。再次使用前请先断电重启卡带。</translation>
    </message>
    <message>
        <source>Cause: the image (%1 KB) is larger than the cartridge&apos;s flash chip (%2 KB).</source>
        <translation>原因：镜像（%1 KB）大于卡带的闪存芯片（%2 KB）。</translation>
    </message>
    <message>
        <source>Flash finished. Time: </source>
        <translation>烧录完成，用时：</translation>
    </message>
    <message>
        <source>s</source>
        <translation> 秒</translation>
    </message>
    <message>
        <source>Flash stopped: %1 KB of %2 KB programmed; the cartridge holds a partial image.</source>
        <translation>烧录已停止：已写入 %1 KB / %2 KB，卡带中只有部分镜像。</translation>
    </message>
    <message>
        <source>Flash stopped after its last chunk: all %1 KB are programmed.</source>
        <translation>烧录在最后一块之后停止：全部 %1 KB 均已写入。</translation>
    </message>
    <message>
        <source>Flash stopped before anything was erased: the cartridge is unchanged.</source>
        <translation>烧录在擦除之前已停止：卡带内容未改变。</translation>
    </message>
    <message>
        <source>Rom file too small: %1 bytes; a ROM image holds at least its header and boot code (%2 bytes).</source>
        <translation>ROM 文件过小：%1 字节；ROM 镜像至少包含文件头和引导代码（%2 字节）。</translation>
    </message>
    <message>
        <source>Check error at %1 KB: its sector is erased and programmed again (retry %2 of %3).</source>
        <translation>校验错误，位于 %1 KB：重新擦除该扇区并再次写入（第 %2 次重试，共 %3 次）。</translation>
    </message>
    <message>
        <source>Flash stopped: %1 of the %2 sectors that differ from the image are written; the cartridge holds a partial image.</source>
        <translation>烧录已停止：与镜像不同的 %2 个扇区中已写入 %1 个；卡带中是不完整的镜像。</translation>
    </message>
    <message>
        <source>The cartridge already holds this image: nothing was erased or programmed.</source>
        <translation>卡带中已是此镜像：未擦除也未写入任何内容。</translation>
    </message>
    <message>
        <source>%1 of %2 sectors already hold the image and are skipped; sectors to erase and program: %3.</source>
        <translation>%2 个扇区中有 %1 个已与镜像相同，予以跳过；需要擦除并写入的扇区：%3 个。</translation>
    </message>
    <message>
        <source>Warning: the cartridge holds a game for the CIC %1 boot chip, the image is for CIC %2. A cartridge boots only games for the boot chip on its board: after this flash it may not start.</source>
        <translation>警告：卡带中的游戏对应 CIC %1 引导芯片，而镜像对应 CIC %2。卡带只能启动与其电路板上引导芯片相符的游戏：烧录后它可能无法启动。</translation>
    </message>
    <message>
        <source>Flash it anyway?</source>
        <translation>仍然烧录吗？</translation>
    </message>
    <message>
        <source>Reading the cartridge to compare it with the image ...</source>
        <translation>正在读取卡带，与镜像比较 ...</translation>
    </message>
    <message>
        <source>Not read back: what was written was not compared with the image.</source>
        <translation>未回读：写入的内容未与镜像比较。</translation>
    </message>
</context>
<context>
    <name>Gui</name>
    <message>
        <source>Molvane 1.0 build - </source>
        <translation>Molvane 1.0 构建于 </translation>
    </message>
    <message>
        <source>- check</source>
        <translation>- 校验模式</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Shwo cartridge information!</source>
        <translation>显示卡带信息！</translation>
    </message>
    <message>
        <source>Dump</source>
        <translation>备份</translation>
    </message>
    <message>
        <source>Read ROM from cartridge!
If can not detect ROM size, will dump 64MB ROM.</source>
        <translation>从卡带读取 ROM！
如果无法识别 ROM 容量，将按 64MB 读取。</translation>
    </message>
    <message>
        <source>Flash</source>
        <translation>烧录</translation>
    </message>
    <message>
        <source>Write ROM to a writeable cartridge!</source>
        <translation>将 ROM 写入可擦写卡带！</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>日志</translation>
    </message>
    <message>
        <source>Get ROM File.</source>
        <translation>选择 ROM 文件</translation>
    </message>
    <message>
        <source>N64 Roms (*.v64 *.z64 *.n64)</source>
        <translation>N64 ROM 文件 (*.v64 *.z64 *.n64)</translation>
    </message>
    <message>
        <source>ROM File.</source>
        <translation>保存 ROM 文件</translation>
    </message>
    <message>
        <source>Press &lt;span style=&quot;color:#FFE500;&quot;&gt;&lt;strong&gt;Info&lt;/strong&gt;&lt;/span&gt;  to show cartridge info !</source>
        <translation>按 &lt;span style=&quot;color:#FFE500;&quot;&gt;&lt;strong&gt;信息&lt;/strong&gt;&lt;/span&gt; 查看卡带信息！</translation>
    </message>
    <message>
        <source>Press &lt;span style=&quot;color:#FFE500;&quot;&gt;&lt;strong&gt;Dump&lt;/strong&gt;&lt;/span&gt;  to dump cartridge rom !</source>
        <translation>按 &lt;span style=&quot;color:#FFE500;&quot;&gt;&lt;strong&gt;备份&lt;/strong&gt;&lt;/span&gt; 备份卡带 ROM！</translation>
    </message>
    <message>
        <source>Press &lt;span style=&quot;color:#FFE500;&quot;&gt;&lt;strong&gt;Flash&lt;/strong&gt;&lt;/span&gt;  to flash cartridge !</source>
        <translation>按 &lt;span style=&quot;color:#FFE500;&quot;&gt;&lt;strong&gt;烧录&lt;/strong&gt;&lt;/span&gt; 烧录卡带！</translation>
    </message>
    <message>
        <source>Can not found device.</source>
        <translation>未找到设备。</translation>
    </message>
    <message>
        <source>--Device information--</source>
        <translation>--设备信息--</translation>
    </message>
    <message>
        <source>Device: </source>
        <translation>设备：</translation>
    </message>
    <message>
        <source>--Game cart information--</source>
        <translation>--游戏卡带信息--</translation>
    </message>
    <message>
        <source>Title: </source>
        <translation>游戏名称：</translation>
    </message>
    <message>
        <source>SERIAL: </source>
        <translation>产品编号：</translation>
    </message>
    <message>
        <source>YEAR: </source>
        <translation>发售日期：</translation>
    </message>
    <message>
        <source>SIZE: </source>
        <translation>容量：</translation>
    </message>
    <message>
        <source>KB</source>
        <translation>KB</translation>
    </message>
    <message>
        <source>Unknow</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>Can not detected cartridge info
</source>
        <translation>无法识别卡带信息
</translation>
    </message>
    <message>
        <source>Stop the running job</source>
        <translation>停止正在进行的任务</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>所有文件 (*)</translation>
    </message>
    <message>
        <source>The flash did not finish: the cartridge does not hold the whole image.</source>
        <translation>烧录未完成：卡带中没有完整的镜像。</translation>
    </message>
    <message>
        <source>A job is running. Stop it and quit?</source>
        <translation>有任务正在进行。要停止它并退出吗？</translation>
    </message>
    <message>
        <source>Flash %1 to the cartridge? The sectors that differ from it are erased and written again; the rest stays as it is.</source>
        <translation>将 %1 烧录到卡带？与它不同的扇区会被擦除并重写，其余部分保持不变。</translation>
    </message>
    <message>
        <source>Flash %1 to the cartridge? Its contents are erased first.</source>
        <translation>将 %1 烧录到卡带？卡带原有内容会先被擦除。</translation>
    </message>
    <message>
        <source>The chip erase is running; it can take several minutes.</source>
        <translation>正在擦除芯片，可能需要几分钟。</translation>
    </message>
    <message>
        <source>Catalogue: </source>
        <translation>目录：</translation>
    </message>
    <message>
        <source>Can not read the DAT file: %1</source>
        <translation>无法读取 DAT 文件：%1</translation>
    </message>
    <message>
        <source>Identify dumps with the DAT file %1 from now on?</source>
        <translation>从现在起用 DAT 文件 %1 识别转储？</translation>
    </message>
    <message>
        <source>DAT file added: %1 (%2 dumps)</source>
        <translation>已添加 DAT 文件：%1（%2 个转储）</translation>
    </message>
    <message>
        <source>ROMs and patches (*.v64 *.z64 *.n64 *.ips *.bps)</source>
        <translation>ROM 和补丁 (*.v64 *.z64 *.n64 *.ips *.bps)</translation>
    </message>
    <message>
        <source>Patches (*.ips *.bps)</source>
        <translation>补丁 (*.ips *.bps)</translation>
    </message>
    <message>
        <source>Choose the ROM this patch applies to</source>
        <translation>选择此补丁所适用的 ROM</translation>
    </message>
    <message>
        <source>Can not read %1: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>Can not apply %1: %2</source>
        <translation>无法应用 %1：%2</translation>
    </message>
    <message>
        <source>%1 patched with %2</source>
        <translation>%1（已用 %2 打补丁）</translation>
    </message>
    <message>
        <source>Patching %1 with %2:</source>
        <translation>正在用 %2 给 %1 打补丁：</translation>
    </message>
    <message>
        <source>Full erase</source>
        <translation>完全擦除</translation>
    </message>
    <message>
        <source>Erase and program every sector the image covers. Off, a flash reads the cartridge first and writes only the sectors that differ from the image, which is much faster when most of it is already there.</source>
        <translation>擦除并写入镜像覆盖的每个扇区。不勾选时，烧录会先读取卡带，只写入与镜像不同的扇区；卡带中已有大部分内容时会快得多。</translation>
    </message>
    <message>
        <source>Compare</source>
        <translation>比较</translation>
    </message>
    <message>
        <source>Compare the cartridge with a ROM file, writing nothing</source>
        <translation>将卡带与 ROM 文件比较，不写入任何内容</translation>
    </message>
    <message>
        <source>Choose the ROM file to compare with the cartridge</source>
        <translation>选择要与卡带比较的 ROM 文件</translation>
    </message>
    <message>
        <source>Connect the device: it shows up as a removable drive labelled N64.</source>
        <translation>请连接设备：它会显示为卷标为 N64 的可移动驱动器。</translation>
    </message>
    <message>
        <source>Read back after writing</source>
        <translation>写入后回读校验</translation>
    </message>
    <message>
        <source>Read every written chunk back and compare it with the image. Off, a flash is faster but not checked.</source>
        <translation>回读每个已写入的数据块并与镜像比较。关闭时烧录更快，但不做校验。</translation>
    </message>
    <message>
        <source>Unfinished dumps were left in %1:
%2
Remove them?</source>
        <translation>%1 中留有未完成的备份：
%2
要删除它们吗？</translation>
    </message>
    <message>
        <source>Can not remove %1.</source>
        <translation>无法删除 %1。</translation>
    </message>
    <message>
        <source>Removed %1.</source>
        <translation>已删除 %1。</translation>
    </message>
    <message>
        <source>Dumper's name…</source>
        <translation>转储者名称…</translation>
    </message>
    <message>
        <source>Dumper's name</source>
        <translation>转储者名称</translation>
    </message>
    <message>
        <source>The name your dumps' reports and submissions give as their dumper:</source>
        <translation>转储报告和提交文件中作为转储者的名称：</translation>
    </message>
    <message>
        <source>Dump many</source>
        <translation>连续转储</translation>
    </message>
    <message>
        <source>Collection</source>
        <translation>收藏</translation>
    </message>
</context>
<context>
    <name>RomVerify</name>
    <message>
        <source>%1 MiB</source>
        <translation>%1 MiB</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 字节</translation>
    </message>
    <message>
        <source>z64 (big-endian)</source>
        <translation>z64（大端序）</translation>
    </message>
    <message>
        <source>v64 (byte-swapped)</source>
        <translation>v64（字节交换）</translation>
    </message>
    <message>
        <source>n64 (little-endian)</source>
        <translation>n64（小端序）</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>not a ROM image: the first word is neither 80 37 12 40, 37 80 40 12 nor 40 12 37 80</source>
        <translation>不是 ROM 镜像：首个字既不是 80 37 12 40、37 80 40 12，也不是 40 12 37 80</translation>
    </message>
    <message>
        <source>read error at byte %1</source>
        <translation>读取第 %1 字节时出错</translation>
    </message>
    <message>
        <source>too short to check: %1 bytes, the header checksum covers up to %2</source>
        <translation>过短，无法检查：%1 字节，而文件头校验和覆盖到第 %2 字节</translation>
    </message>
    <message>
        <source>cannot read the file</source>
        <translation>无法读取文件</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>Verify: %1</source>
        <translation>校验：%1</translation>
    </message>
    <message>
        <source>Byte order: %1</source>
        <translation>字节序：%1</translation>
    </message>
    <message>
        <source>File size: %1</source>
        <translation>文件大小：%1</translation>
    </message>
    <message>
        <source>Boot code: %1 (CRC-32 of 0x40-0xFFF: %2)</source>
        <translation>引导代码：%1（0x40-0xFFF 的 CRC-32：%2）</translation>
    </message>
    <message>
        <source>Header checksum: not checked, unknown boot code (header CRC1 %1 CRC2 %2)</source>
        <translation>文件头校验和：未检查，引导代码未知（文件头 CRC1 %1 CRC2 %2）</translation>
    </message>
    <message>
        <source>Header checksum: OK (CRC1 %1 CRC2 %2)</source>
        <translation>文件头校验和：正确（CRC1 %1 CRC2 %2）</translation>
    </message>
    <message>
        <source>Header checksum: MISMATCH (header CRC1 %1 CRC2 %2, computed CRC1 %3 CRC2 %4)</source>
        <translation>文件头校验和：不符（文件头 CRC1 %1 CRC2 %2，计算得 CRC1 %3 CRC2 %4）</translation>
    </message>
    <message>
        <source>Header checksum: %1</source>
        <translation>文件头校验和：%1</translation>
    </message>
    <message>
        <source>Repeats every %1: the cartridge holds %1</source>
        <translation>每 %1 重复一次：卡带容量为 %1</translation>
    </message>
</context>
<context>
    <name>Catalogue</name>
    <message>
        <source>verified (SHA-1 of the first %1, %2 order)</source>
        <translation>已验证（前 %1 的 SHA-1，%2 字节序）</translation>
    </message>
    <message>
        <source>verified (SHA-1, %1 order)</source>
        <translation>已验证（SHA-1，%1 字节序）</translation>
    </message>
    <message>
        <source>CRC-32 and size match only, no SHA-1 listed (weaker of the first %1, %2 order)</source>
        <translation>仅前 %1 的 CRC-32 与大小相符，未列出 SHA-1（较弱，%2 字节序）</translation>
    </message>
    <message>
        <source>CRC-32 and size match only, no SHA-1 listed (weaker, %1 order)</source>
        <translation>仅 CRC-32 与大小相符，未列出 SHA-1（较弱，%1 字节序）</translation>
    </message>
    <message>
        <source>Catalogue: not catalogued</source>
        <translation>目录：未收录</translation>
    </message>
    <message>
        <source>Catalogue: %1 — %2</source>
        <translation>目录：%1 — %2</translation>
    </message>
    <message>
        <source>%1 (%2KB)</source>
        <translation>%1（%2KB）</translation>
    </message>
    <message>
        <source>; </source>
        <translation>；</translation>
    </message>
    <message>
        <source>a name is not UTF-8 text</source>
        <translation>名称不是 UTF-8 文本</translation>
    </message>
    <message>
        <source>size &apos;%1&apos; is not a positive number</source>
        <translation>大小“%1”不是正数</translation>
    </message>
    <message>
        <source>size %1 is larger than any cartridge (64 MiB)</source>
        <translation>大小 %1 超过任何卡带的容量（64 MiB）</translation>
    </message>
    <message>
        <source>crc must be 8 hex digits</source>
        <translation>crc 必须是 8 位十六进制数字</translation>
    </message>
    <message>
        <source>md5 must be 32 hex digits</source>
        <translation>md5 必须是 32 位十六进制数字</translation>
    </message>
    <message>
        <source>sha1 must be 40 hex digits</source>
        <translation>sha1 必须是 40 位十六进制数字</translation>
    </message>
    <message>
        <source>the rom lists neither sha1 nor crc</source>
        <translation>该 rom 既未列出 sha1 也未列出 crc</translation>
    </message>
    <message>
        <source>a quoted text is not closed</source>
        <translation>引号内的文本未闭合</translation>
    </message>
    <message>
        <source>expected a block such as game ( ... )</source>
        <translation>此处应为 game ( ... ) 之类的块</translation>
    </message>
    <message>
        <source>blocks nest too deep</source>
        <translation>块嵌套过深</translation>
    </message>
    <message>
        <source>the block opened on line %1 is not closed (the file ends inside it)</source>
        <translation>第 %1 行开始的块未闭合（文件在块内结束）</translation>
    </message>
    <message>
        <source>a block has no name</source>
        <translation>有一个块没有名称</translation>
    </message>
    <message>
        <source>&apos;%1&apos; has no value</source>
        <translation>“%1”没有值</translation>
    </message>
    <message>
        <source>the line is not UTF-8 text</source>
        <translation>该行不是 UTF-8 文本</translation>
    </message>
    <message>
        <source>no rom entries found</source>
        <translation>未找到 rom 条目</translation>
    </message>
</context>
<context>
    <name>ImageFile</name>
    <message>
        <source>it is a folder</source>
        <translation>它是一个文件夹</translation>
    </message>
    <message>
        <source>it is not a regular file (a pipe, a device or a socket)</source>
        <translation>它不是普通文件（而是管道、设备或套接字）</translation>
    </message>
</context>
<context>
    <name>Cli</name>
    <message>
        <source>several devices are connected; choose one with --device</source>
        <translation>连接了多个设备；请用 --device 选择一个</translation>
    </message>
    <message>
        <source>several devices carry the label &apos;%1&apos;; choose one by its drive</source>
        <translation>多个设备的卷标都是“%1”；请按驱动器选择一个</translation>
    </message>
    <message>
        <source>no device is &apos;%1&apos;</source>
        <translation>没有名为“%1”的设备</translation>
    </message>
    <message>
        <source>it is in the dump&apos;s folder, under a name the dump may take there</source>
        <translation>它位于转储的文件夹中，且名称可能被转储使用</translation>
    </message>
    <message>
        <source>it is the file the dump is written to</source>
        <translation>它就是转储要写入的文件</translation>
    </message>
    <message>
        <source>molvane-cli: cannot write &apos;%1&apos;: %2</source>
        <translation>molvane-cli：无法写入“%1”：%2</translation>
    </message>
    <message>
        <source>its links do not lead to a file</source>
        <translation>它的链接没有指向一个文件</translation>
    </message>
    <message>
        <source>it is this program&apos;s own standard input, output or error</source>
        <translation>它是本程序自己的标准输入、输出或错误</translation>
    </message>
    <message>
        <source>it is read-only</source>
        <translation>它是只读的</translation>
    </message>
    <message>
        <source>it is the ROM being patched</source>
        <translation>它就是要打补丁的 ROM</translation>
    </message>
    <message>
        <source>it is the patch being applied</source>
        <translation>它就是要应用的补丁</translation>
    </message>
    <message>
        <source>it is on the device&apos;s own drive</source>
        <translation>它位于设备自己的驱动器上</translation>
    </message>
    <message>
        <source>molvane-cli: cannot compare with &apos;%1&apos;: %2</source>
        <translation>molvane-cli：无法与“%1”比较：%2</translation>
    </message>
    <message>
        <source>molvane-cli: standard output is closed; the job goes on, its lines are lost</source>
        <translation>molvane-cli：标准输出已关闭；任务继续进行，其输出行将丢失</translation>
    </message>
    <message>
        <source>molvane-cli: the device did not answer; the job was abandoned</source>
        <translation>molvane-cli：设备没有应答；已放弃该任务</translation>
    </message>
    <message>
        <source>molvane-cli: the dumped file failed its checks: %1</source>
        <translation>molvane-cli：备份的文件未通过检查：%1</translation>
    </message>
    <message>
        <source>molvane-cli: bad DAT: %1</source>
        <translation>molvane-cli：DAT 文件有误：%1</translation>
    </message>
    <message>
        <source>molvane-cli: cannot read &apos;%1&apos;: %2</source>
        <translation>molvane-cli：无法读取“%1”：%2</translation>
    </message>
    <message>
        <source>another job is writing to it</source>
        <translation>另一个任务正在写入它</translation>
    </message>
    <message>
        <source>its .partial file was replaced while it was written</source>
        <translation>写入期间其 .partial 文件被替换</translation>
    </message>
    <message>
        <source>molvane-cli: cannot apply &apos;%1&apos;: %2</source>
        <translation>molvane-cli：无法应用“%1”：%2</translation>
    </message>
    <message>
        <source>Can not write %1: %2; it was not changed.</source>
        <translation>无法写入 %1：%2；该文件未被更改。</translation>
    </message>
    <message>
        <source>Patched image written to %1.</source>
        <translation>已将打过补丁的镜像写入 %1。</translation>
    </message>
    <message>
        <source>molvane-cli: cannot write the report to '%1': %2</source>
        <translation>molvane-cli：无法将报告写入“%1”：%2</translation>
    </message>
    <message>
        <source>Can not write %1: %2; it was not created.</source>
        <translation>无法写入 %1：%2；该文件未被创建。</translation>
    </message>
    <message>
        <source>Submission: %1</source>
        <translation>提交文件：%1</translation>
    </message>
    <message>
        <source>molvane-cli: the submission was not written: %1</source>
        <translation>molvane-cli：未写入提交文件：%1</translation>
    </message>
    <message>
        <source>molvane-cli: cannot write the submission to '%1': %2</source>
        <translation>molvane-cli：无法将提交文件写入“%1”：%2</translation>
    </message>
</context>
<context>
    <name>Collection</name>
    <message>
        <source>it is not a readable folder</source>
        <translation>它不是可读取的文件夹</translation>
    </message>
    <message>
        <source>there is no such folder</source>
        <translation>没有这个文件夹</translation>
    </message>
    <message>
        <source>CRC-32 and size match only, no SHA-1 listed</source>
        <translation>仅 CRC-32 和大小相符，未列出 SHA-1</translation>
    </message>
    <message>
        <source>shorter than %1 (%2): cut short</source>
        <translation>比 %1（%2）短：文件不完整</translation>
    </message>
    <message>
        <source>%1 bytes is no whole number of MiB: likely cut short</source>
        <translation>%1 字节不是整数 MiB：很可能不完整</translation>
    </message>
    <message>
        <source>not a ROM image (in no byte order)</source>
        <translation>不是 ROM 镜像（不属于任何字节序）</translation>
    </message>
    <message>
        <source>could not be read: %1</source>
        <translation>无法读取：%1</translation>
    </message>
    <message>
        <source>not a readable zip archive: %1</source>
        <translation>不是可读取的 zip 压缩包：%1</translation>
    </message>
    <message>
        <source>archive skipped: this build does not read archives</source>
        <translation>已跳过压缩包：此版本不读取压缩包</translation>
    </message>
</context>
<context>
    <name>JobRunner</name>
    <message>
        <source>Repaired, not proven: the second read differed in %1 chunks; each was read %2 times and each of its bits that read differently (%3 in all) was decided by at least %4 of those reads. The file holds the decided values; clean the cartridge&apos;s edge contacts and dump it again to prove it.</source>
        <translation>已修复，未验证：第二次读取在 %1 个数据块中不同；每个数据块共读取 %2 次，其中读数不同的每一位（共 %3 位）均按至少 %4 次读取的多数结果确定。文件保存的是确定后的值；请清洁卡带的金手指后重新转储以验证。</translation>
    </message>
    <message>
        <source>The device answered after all; the abandoned job goes on:</source>
        <translation>设备最终有了应答；被放弃的任务继续输出：</translation>
    </message>
    <message>
        <source>The device did not answer; the job was abandoned.</source>
        <translation>设备没有应答，任务已放弃。</translation>
    </message>
    <message>
        <source>&gt;Failure!</source>
        <translation>&gt;失败！</translation>
    </message>
    <message>
        <source>&gt;Success!</source>
        <translation>&gt;成功！</translation>
    </message>
    <message>
        <source>%1 MB/s</source>
        <translation>%1 MB/秒</translation>
    </message>
    <message>
        <source>the header checksum does not match the contents</source>
        <translation>文件头校验和与内容不符</translation>
    </message>
    <message>
        <source>the file is not a ROM image</source>
        <translation>该文件不是 ROM 镜像</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>剩余 %1</translation>
    </message>
    <message>
        <source>Unproven: the cartridge was read once and no catalogued dump's SHA-1 vouches for these bytes; a second read (--passes 2) would prove them.</source>
        <translation>未验证：卡带只读取了一次，且没有已收录备份的 SHA-1 能担保这些数据；再读取一次（--passes 2）即可验证。</translation>
    </message>
    <message>
        <source>Report: %1</source>
        <translation>报告：%1</translation>
    </message>
    <message>
        <source>The dump's report was not written: %1</source>
        <translation>转储报告未写入：%1</translation>
    </message>
</context>
<context>
    <name>Patch</name>
    <message>
        <source>The IPS patch holds a run of no bytes in the record at byte %1.</source>
        <translation>IPS 补丁在第 %1 字节处的记录中有一个长度为零的重复段。</translation>
    </message>
    <message>
        <source>The IPS patch cuts the image to nothing.</source>
        <translation>IPS 补丁要将镜像截断为零字节。</translation>
    </message>
    <message>
        <source>The patched image would be larger than %1 bytes, more than a cartridge holds.</source>
        <translation>打补丁后的镜像将大于 %1 字节，超出卡带的容量。</translation>
    </message>
    <message>
        <source>The IPS patch ends in the middle of the record at byte %1.</source>
        <translation>IPS 补丁在第 %1 字节处的记录中途结束。</translation>
    </message>
    <message>
        <source>The IPS patch is cut short: it has no EOF marker.</source>
        <translation>IPS 补丁不完整：缺少 EOF 结束标记。</translation>
    </message>
    <message>
        <source>The IPS patch has %1 unexpected bytes after its EOF marker.</source>
        <translation>IPS 补丁的 EOF 结束标记之后有 %1 个多余字节。</translation>
    </message>
    <message>
        <source>The IPS patch cuts the image to %1 bytes, past its end (%2 bytes).</source>
        <translation>IPS 补丁要将镜像截断为 %1 字节，超出了其末尾（%2 字节）。</translation>
    </message>
    <message>
        <source>The BPS patch is cut short.</source>
        <translation>BPS 补丁不完整。</translation>
    </message>
    <message>
        <source>The BPS patch holds a number too large to be a size or an offset.</source>
        <translation>BPS 补丁中的某个数值过大，不可能是大小或偏移量。</translation>
    </message>
    <message>
        <source>The BPS patch is damaged: its CRC-32 is %1, its footer says %2.</source>
        <translation>BPS 补丁已损坏：其 CRC-32 为 %1，而文件尾记录的是 %2。</translation>
    </message>
    <message>
        <source>The BPS patch copies from outside the data it may read, at offset %1.</source>
        <translation>BPS 补丁在偏移量 %1 处从其可读取范围之外复制数据。</translation>
    </message>
    <message>
        <source>The BPS patch writes past the end of its target (%1 bytes).</source>
        <translation>BPS 补丁写入超出了目标的末尾（%1 字节）。</translation>
    </message>
    <message>
        <source>The BPS patch reads past the end of the source at offset %1.</source>
        <translation>BPS 补丁在偏移量 %1 处读取超出了源文件的末尾。</translation>
    </message>
    <message>
        <source>The BPS patch writes %1 bytes, but its header says the target has %2.</source>
        <translation>BPS 补丁写入了 %1 字节，但其头部记录的目标大小为 %2。</translation>
    </message>
    <message>
        <source>This patch is for another ROM: it expects %1 bytes with CRC-32 %2; the ROM given has %3 bytes with CRC-32 %4.</source>
        <translation>此补丁适用于另一个 ROM：它要求 %1 字节、CRC-32 为 %2；给定的 ROM 为 %3 字节、CRC-32 为 %4。</translation>
    </message>
    <message>
        <source>The patched image is not what the patch expects: its CRC-32 is %1, the patch says %2.</source>
        <translation>打补丁后的镜像与补丁的预期不符：其 CRC-32 为 %1，补丁记录的是 %2。</translation>
    </message>
    <message>
        <source>it is larger than %1 bytes</source>
        <translation>它大于 %1 字节</translation>
    </message>
    <message>
        <source>This is not an IPS or BPS patch.</source>
        <translation>这不是 IPS 或 BPS 补丁。</translation>
    </message>
    <message>
        <source>The ROM is larger than %1 bytes, more than a cartridge holds.</source>
        <translation>该 ROM 大于 %1 字节，超出卡带的容量。</translation>
    </message>
    <message>
        <source>Patch format: %1.</source>
        <translation>补丁格式：%1。</translation>
    </message>
    <message>
        <source>The ROM&apos;s byte order is not recognised; the patch was applied to its bytes as they are.</source>
        <translation>无法识别该 ROM 的字节序；补丁已按原样应用到其字节上。</translation>
    </message>
    <message>
        <source>The ROM is in %1 order; it was put in z64 (big-endian) order before patching, and the patched image is z64.</source>
        <translation>该 ROM 为 %1 字节序；打补丁前已转换为 z64（大端序），打补丁后的镜像为 z64。</translation>
    </message>
    <message>
        <source>ROM: %1 bytes, CRC-32 %2.</source>
        <translation>ROM：%1 字节，CRC-32 %2。</translation>
    </message>
    <message>
        <source>The patch&apos;s source, target and own CRC-32 all match.</source>
        <translation>补丁的源、目标及其自身的 CRC-32 均相符。</translation>
    </message>
    <message>
        <source>Patched image: %1 bytes, CRC-32 %2.</source>
        <translation>打补丁后的镜像：%1 字节，CRC-32 %2。</translation>
    </message>
    <message>
        <source>Header checksums recomputed for the patched image (CIC %1).</source>
        <translation>已为打补丁后的镜像重新计算头部校验和（CIC %1）。</translation>
    </message>
    <message>
        <source>Header checksums match the patched image (CIC %1).</source>
        <translation>头部校验和与打补丁后的镜像相符（CIC %1）。</translation>
    </message>
    <message>
        <source>Header checksums left as they are: the boot code is unknown or the image too short.</source>
        <translation>头部校验和保持不变：引导代码未知或镜像过短。</translation>
    </message>
</context>
<context>
    <name>CompareThread</name>
    <message>
        <source>The cartridge read differently twice at %1 KB: the comparison says nothing sure of it.</source>
        <translation>卡带在 %1 KB 处两次读取结果不同：比较结果不可靠。</translation>
    </message>
    <message>
        <source>it is empty</source>
        <translation>它是空文件</translation>
    </message>
    <message>
        <source>it is too short to be a ROM image (%1 bytes)</source>
        <translation>它太短，不可能是 ROM 镜像（%1 字节）</translation>
    </message>
    <message>
        <source>its first bytes cannot be read</source>
        <translation>无法读取它开头的字节</translation>
    </message>
    <message>
        <source>it is not a ROM image in any byte order (it begins %1 %2, not 80 37, 37 80 or 40 12)</source>
        <translation>它不是任何字节序的 ROM 镜像（开头为 %1 %2，而不是 80 37、37 80 或 40 12）</translation>
    </message>
    <message>
        <source>it is larger (%1 KB) than any cartridge (%2 KB)</source>
        <translation>它（%1 KB）大于任何卡带（%2 KB）</translation>
    </message>
    <message>
        <source>Can not compare with %1: %2</source>
        <translation>无法与 %1 比较：%2</translation>
    </message>
    <message>
        <source>The file (%1 KB) is larger than the cartridge (%2 KB).</source>
        <translation>该文件（%1 KB）大于卡带（%2 KB）。</translation>
    </message>
    <message>
        <source>Can not open device.</source>
        <translation>无法打开设备。</translation>
    </message>
    <message>
        <source>Can not open %1: %2</source>
        <translation>无法打开 %1：%2</translation>
    </message>
    <message>
        <source>Send command error!</source>
        <translation>向设备发送命令失败！</translation>
    </message>
    <message>
        <source>Read cartridge error!</source>
        <translation>读取卡带失败！</translation>
    </message>
    <message>
        <source>Read rom file error!</source>
        <translation>读取 ROM 文件失败！</translation>
    </message>
    <message>
        <source>Can not compare with %1: it is not a regular file.</source>
        <translation>无法与 %1 比较：它不是普通文件。</translation>
    </message>
    <message>
        <source>Comparing the cartridge with %1 (%2 KB) ...</source>
        <translation>正在将卡带与 %1（%2 KB）比较 ...</translation>
    </message>
    <message>
        <source>Compare stopped.</source>
        <translation>比较已停止。</translation>
    </message>
    <message>
        <source>The cartridge holds %1 byte for byte.</source>
        <translation>卡带内容与 %1 逐字节相同。</translation>
    </message>
    <message>
        <source>The cartridge differs from %1: %2 of %3 bytes differ.</source>
        <translation>卡带与 %1 不同：%3 个字节中有 %2 个不同。</translation>
    </message>
    <message>
        <source>First differing bytes at: %1</source>
        <translation>最先不同的字节位于：%1</translation>
    </message>
    <message>
        <source>Differing 128 KB chunks (%1) at: %2</source>
        <translation>不同的 128 KB 数据块（%1 个）位于：%2</translation>
    </message>
    <message>
        <source>Differing %1 KB sectors (%2) at: %3</source>
        <translation>不同的 %1 KB 扇区（%2 个）位于：%3</translation>
    </message>
    <message>
        <source> and %1 more</source>
        <translation> 等，另有 %1 处</translation>
    </message>
</context>
<context>
    <name>DumpReport</name>
    <message>
        <source>it is the dump itself</source>
        <translation>它就是转储文件本身</translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation>它是一个文件夹</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>它不是普通文件</translation>
    </message>
    <message>
        <source>it is on the device's own drive</source>
        <translation>它位于设备自身的驱动器上</translation>
    </message>
    <message>
        <source>another job is writing to it</source>
        <translation>另一个任务正在写入它</translation>
    </message>
    <message>
        <source>its .partial file was replaced while it was written</source>
        <translation>写入期间其 .partial 文件被替换</translation>
    </message>
    <message>
        <source>every name up to &quot;%1&quot; is taken</source>
        <translation>直到“%1”的所有名称均已被占用</translation>
    </message>
    <message>
        <source>its folder does not exist</source>
        <translation>其所在文件夹不存在</translation>
    </message>
</context>
<context>
    <name>DevicePicker</name>
    <message>
        <source>Device:</source>
        <translation>设备：</translation>
    </message>
    <message>
        <source>No device found</source>
        <translation>未找到设备</translation>
    </message>
</context>
<context>
    <name>JobNotice</name>
    <message>
        <source>cartridge changed, it does not hold the whole image</source>
        <translation>卡带已被改动，未含完整镜像</translation>
    </message>
    <message>
        <source>cartridge unchanged</source>
        <translation>卡带未被改动</translation>
    </message>
    <message>
        <source>Dump stopped</source>
        <translation>备份已停止</translation>
    </message>
    <message>
        <source>Dump finished</source>
        <translation>备份完成</translation>
    </message>
    <message>
        <source>Dump failed</source>
        <translation>备份失败</translation>
    </message>
    <message>
        <source>Flash stopped</source>
        <translation>烧录已停止</translation>
    </message>
    <message>
        <source>Flash finished</source>
        <translation>烧录完成</translation>
    </message>
    <message>
        <source>Flash failed</source>
        <translation>烧录失败</translation>
    </message>
    <message>
        <source>Compare stopped</source>
        <translation>比较已停止</translation>
    </message>
    <message>
        <source>Compare finished</source>
        <translation>比较完成</translation>
    </message>
    <message>
        <source>Compare failed</source>
        <translation>比较失败</translation>
    </message>
    <message>
        <source>Info finished</source>
        <translation>信息读取完成</translation>
    </message>
    <message>
        <source>Info failed</source>
        <translation>信息读取失败</translation>
    </message>
    <message>
        <source>succeeded with repaired chunks, clean the contacts</source>
        <translation>成功，但有修复的数据块，请清洁触点</translation>
    </message>
    <message>
        <source>the cartridge holds the file</source>
        <translation>卡带内容与文件一致</translation>
    </message>
    <message>
        <source>succeeded</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>the cartridge differs from the file</source>
        <translation>卡带内容与文件不同</translation>
    </message>
    <message>
        <source>the cartridge read differently each time, clean the contacts</source>
        <translation>卡带每次读取结果都不同，请清洁触点</translation>
    </message>
    <message>
        <source>the file is no good ROM image</source>
        <translation>该文件不是有效的 ROM 镜像</translation>
    </message>
    <message>
        <source>read back different</source>
        <translation>回读结果不一致</translation>
    </message>
    <message>
        <source>stopped by you</source>
        <translation>已由您停止</translation>
    </message>
    <message>
        <source>the device has gone</source>
        <translation>设备已断开</translation>
    </message>
    <message>
        <source>another program holds the device</source>
        <translation>另一个程序正在占用设备</translation>
    </message>
    <message>
        <source>the device did not answer</source>
        <translation>设备没有响应</translation>
    </message>
    <message>
        <source>Dump</source>
        <translation>备份</translation>
    </message>
    <message>
        <source>Flash</source>
        <translation>烧录</translation>
    </message>
    <message>
        <source>Compare</source>
        <translation>比较</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
</context>
<context>
    <name>JobDesktop</name>
    <message>
        <source>Sound when a job ends</source>
        <translation>任务结束时播放提示音</translation>
    </message>
    <message>
        <source>%1 % %2 · Molvane</source>
        <translation>%1 % %2 · Molvane</translation>
    </message>
</context>
<context>
    <name>JobPanel</name>
    <message>
        <source>Looking for the device</source>
        <translation>正在查找设备</translation>
    </message>
    <message>
        <source>Reading</source>
        <translation>正在读取</translation>
    </message>
    <message>
        <source>Proving, pass %1 of %2</source>
        <translation>正在验证，第 %1 / %2 遍</translation>
    </message>
    <message>
        <source>Proving</source>
        <translation>正在验证</translation>
    </message>
    <message>
        <source>Repairing</source>
        <translation>正在修复</translation>
    </message>
    <message>
        <source>Comparing</source>
        <translation>正在比较</translation>
    </message>
    <message>
        <source>Erasing the chip</source>
        <translation>正在擦除芯片</translation>
    </message>
    <message>
        <source>Erasing sector %1 of %2</source>
        <translation>正在擦除扇区 %1 / %2</translation>
    </message>
    <message>
        <source>Programming</source>
        <translation>正在写入</translation>
    </message>
    <message>
        <source>Reading back</source>
        <translation>正在回读</translation>
    </message>
    <message>
        <source>Checking the file</source>
        <translation>正在检查文件</translation>
    </message>
    <message>
        <source>Erasing the chip: %1 elapsed</source>
        <translation>正在擦除芯片：已用时 %1</translation>
    </message>
    <message>
        <source>%1 of %2 MB</source>
        <translation>已完成 %1 / %2 MB</translation>
    </message>
    <message>
        <source>%1 elapsed</source>
        <translation>已用时 %1</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>Ended</source>
        <translation>已结束</translation>
    </message>
    <message>
        <source>%1 MB in %2 · %3 average</source>
        <translation>%1 MB，用时 %2 · 平均 %3</translation>
    </message>
    <message>
        <source>Took %1</source>
        <translation>用时 %1</translation>
    </message>
    <message>
        <source>%1 MB programmed in %2</source>
        <translation>已烧录 %1 MB，用时 %2</translation>
    </message>
</context>
<context>
    <name>CartMap</name>
    <message>
        <source>not done yet</source>
        <translation>尚未处理</translation>
    </message>
    <message>
        <source>read</source>
        <translation>已读取</translation>
    </message>
    <message>
        <source>proven</source>
        <translation>已验证</translation>
    </message>
    <message>
        <source>repaired</source>
        <translation>已修复</translation>
    </message>
    <message>
        <source>unstable</source>
        <translation>不稳定</translation>
    </message>
    <message>
        <source>unchanged</source>
        <translation>未改变</translation>
    </message>
    <message>
        <source>erased</source>
        <translation>已擦除</translation>
    </message>
    <message>
        <source>written</source>
        <translation>已写入</translation>
    </message>
    <message>
        <source>read back</source>
        <translation>已回读</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>equal</source>
        <translation>相同</translation>
    </message>
    <message>
        <source>different</source>
        <translation>不同</translation>
    </message>
    <message>
        <source>read once</source>
        <translation>已读取一次</translation>
    </message>
    <message>
        <source>proven: read alike twice</source>
        <translation>已验证：两次读取一致</translation>
    </message>
    <message>
        <source>repaired: read many times, every bit decided by a clear majority</source>
        <translation>已修复：多次读取，每一位均由明确多数决定</translation>
    </message>
    <message>
        <source>unstable: its reads disagree and no clear majority decides them</source>
        <translation>不稳定：各次读取不一致，且没有明确多数</translation>
    </message>
    <message>
        <source>unchanged: it held the image already</source>
        <translation>未改变：其内容已与镜像一致</translation>
    </message>
    <message>
        <source>erased, not yet written</source>
        <translation>已擦除，尚未写入</translation>
    </message>
    <message>
        <source>written and read back alike</source>
        <translation>已写入，回读一致</translation>
    </message>
    <message>
        <source>failed: it does not hold the image</source>
        <translation>失败：其内容与镜像不符</translation>
    </message>
    <message>
        <source>equal to the file</source>
        <translation>与文件相同</translation>
    </message>
    <message>
        <source>different from the file</source>
        <translation>与文件不同</translation>
    </message>
    <message>
        <source>Save map…</source>
        <translation>保存分布图…</translation>
    </message>
    <message>
        <source>Save the cartridge map</source>
        <translation>保存卡带分布图</translation>
    </message>
    <message>
        <source>PNG images (*.png)</source>
        <translation>PNG 图像 (*.png)</translation>
    </message>
    <message>
        <source>Can not write the map to %1.</source>
        <translation>无法将分布图写入 %1。</translation>
    </message>
</context>
<context>
    <name>JobResultView</name>
    <message>
        <source>Info</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Dump</source>
        <translation>备份</translation>
    </message>
    <message>
        <source>Flash</source>
        <translation>烧录</translation>
    </message>
    <message>
        <source>Compare</source>
        <translation>比较</translation>
    </message>
    <message>
        <source>Job</source>
        <translation>任务</translation>
    </message>
    <message>
        <source>Written to %1</source>
        <translation>已写入 %1</translation>
    </message>
    <message>
        <source>%1 of %2 sectors to write, %3 unchanged and skipped</source>
        <translation>%2 个扇区中需写入 %1 个，%3 个未改变已跳过</translation>
    </message>
    <message>
        <source>%1 sectors to write</source>
        <translation>需写入 %1 个扇区</translation>
    </message>
    <message>
        <source>Read back and compared with the image</source>
        <translation>已回读并与镜像比对</translation>
    </message>
    <message>
        <source>Not read back</source>
        <translation>未回读</translation>
    </message>
    <message>
        <source>%1 bytes in %2 chunks differ</source>
        <translation>%2 个块中有 %1 字节不同</translation>
    </message>
    <message>
        <source>Clean the cartridge&apos;s contacts, reseat it and try again.</source>
        <translation>请清洁卡带触点，重新插好后再试。</translation>
    </message>
    <message>
        <source>Equal: the cartridge holds the file</source>
        <translation>相同：卡带内容与文件一致</translation>
    </message>
    <message>
        <source>The same cartridge as %1: nothing was written</source>
        <translation>与 %1 是同一张卡带：未写入任何文件</translation>
    </message>
    <message>
        <source>Dump succeeded with %1 repaired chunks</source>
        <translation>备份成功，修复了 %1 个块</translation>
    </message>
    <message>
        <source>Some chunks read differently each time: clean the cartridge&apos;s contacts before the next dump.</source>
        <translation>部分块每次读取结果不同：下次备份前请清洁卡带触点。</translation>
    </message>
    <message>
        <source>%1 succeeded</source>
        <translation>%1成功</translation>
    </message>
    <message>
        <source>Stopped by you</source>
        <translation>已由您停止</translation>
    </message>
    <message>
        <source>The cartridge does not hold the whole image.</source>
        <translation>卡带中没有完整的镜像。</translation>
    </message>
    <message>
        <source>Different: the cartridge does not hold the file</source>
        <translation>不同：卡带内容与文件不一致</translation>
    </message>
    <message>
        <source>Unstable: the cartridge reads differently each time</source>
        <translation>不稳定：卡带每次读取结果不同</translation>
    </message>
    <message>
        <source>Dump written, but it is no good ROM image</source>
        <translation>备份已写入，但它不是有效的 ROM 镜像</translation>
    </message>
    <message>
        <source>Read back failed: the cartridge does not hold the image</source>
        <translation>回读失败：卡带内容与镜像不符</translation>
    </message>
    <message>
        <source>Flash it again; if it fails again, the chip may be worn.</source>
        <translation>请重新烧录；如果再次失败，芯片可能已磨损。</translation>
    </message>
    <message>
        <source>The device is gone</source>
        <translation>设备已断开</translation>
    </message>
    <message>
        <source>The cartridge was changed and does not hold the whole image: connect the device and flash again.</source>
        <translation>卡带已被改动，且没有完整的镜像：请连接设备后重新烧录。</translation>
    </message>
    <message>
        <source>Connect the device again and start the job again.</source>
        <translation>请重新连接设备，然后重新开始任务。</translation>
    </message>
    <message>
        <source>The device stopped answering</source>
        <translation>设备已停止响应</translation>
    </message>
    <message>
        <source>Unplug the device and connect it again.</source>
        <translation>请拔下设备后重新连接。</translation>
    </message>
    <message>
        <source>The device is busy with another program</source>
        <translation>设备正被另一个程序使用</translation>
    </message>
    <message>
        <source>Flash failed, the cartridge was changed</source>
        <translation>烧录失败，卡带已被改动</translation>
    </message>
    <message>
        <source>It holds neither its old contents nor the whole image.</source>
        <translation>它既不是原来的内容，也没有完整的镜像。</translation>
    </message>
    <message>
        <source>Flash failed, the cartridge is unchanged</source>
        <translation>烧录失败，卡带未被改动</translation>
    </message>
    <message>
        <source>%1 failed</source>
        <translation>%1失败</translation>
    </message>
    <message>
        <source>Open file</source>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <source>Open report</source>
        <translation>打开报告</translation>
    </message>
    <message>
        <source>Save submission…</source>
        <translation>保存提交文件…</translation>
    </message>
    <message>
        <source>Write the dump's hashes and header fields as a submission XML for a preservation database</source>
        <translation>将转储的哈希值和文件头字段写入提交给保存数据库的 XML 文件</translation>
    </message>
    <message>
        <source>Save submission</source>
        <translation>保存提交文件</translation>
    </message>
    <message>
        <source>Submission XML (*.xml)</source>
        <translation>提交 XML 文件 (*.xml)</translation>
    </message>
    <message>
        <source>The catalogue already knows this dump (%1): a submission is for dumps it does not know.</source>
        <translation>目录中已有此转储（%1）：提交文件用于目录中没有的转储。</translation>
    </message>
    <message>
        <source>Submission saved: %1</source>
        <translation>提交文件已保存：%1</translation>
    </message>
    <message>
        <source>The submission was not saved: %1</source>
        <translation>提交文件未保存：%1</translation>
    </message>
</context>
<context>
    <name>DumpSubmission</name>
    <message>
        <source>the dump is not whole, or has no hashes</source>
        <translation>转储不完整，或没有哈希值</translation>
    </message>
    <message>
        <source>it could not be written</source>
        <translation>无法写入</translation>
    </message>
    <message>
        <source>every name up to &quot;%1&quot; is taken</source>
        <translation>直到“%1”的所有名称均已被占用</translation>
    </message>
    <message>
        <source>it is the dump itself</source>
        <translation>它就是转储文件本身</translation>
    </message>
</context>
<context>
    <name>DeviceStatus</name>
    <message>
        <source>No device is connected. Molvane looks for a removable drive labelled N64.</source>
        <translation>未连接设备。Molvane 会查找卷标为 N64 的可移动驱动器。</translation>
    </message>
    <message>
        <source>Device: %1, label %2, reading its firmware…</source>
        <translation>设备：%1，卷标 %2，正在读取固件…</translation>
    </message>
    <message>
        <source>Drive %1, label %2: no device firmware answers there</source>
        <translation>驱动器 %1，卷标 %2：没有设备固件应答</translation>
    </message>
    <message>
        <source>Device: %1, label %2, firmware %3</source>
        <translation>设备：%1，卷标 %2，固件 %3</translation>
    </message>
</context>
<context>
    <name>FlashWatchBox</name>
    <message>
        <source>Flash again when the file changes</source>
        <translation>文件改变时再次烧录</translation>
    </message>
    <message>
        <source>Watch the image just flashed and flash it again each time it is rewritten and then stays unchanged for a moment. Only the sectors that differ are written, unless Full erase is on.</source>
        <translation>监视刚烧录的镜像，每当它被重写并保持片刻不变时再次烧录。除非开启了完全擦除，只写入有差异的扇区。</translation>
    </message>
    <message>
        <source>Round %1 of the watch on %2: %3</source>
        <translation>监视 %2 的第 %1 轮：%3</translation>
    </message>
    <message>
        <source>Stopped watching %1.</source>
        <translation>已停止监视 %1。</translation>
    </message>
    <message>
        <source>%1 was written again with the bytes last flashed; nothing to do.</source>
        <translation>%1 被重新写入，但内容与上次烧录的相同；无需操作。</translation>
    </message>
    <message>
        <source>Can not read %1: %2; waiting for the next change.</source>
        <translation>无法读取 %1：%2；等待下一次改变。</translation>
    </message>
    <message>
        <source>Watching %1: it is flashed again each time it changes.</source>
        <translation>正在监视 %1：每次改变都会再次烧录。</translation>
    </message>
</context>
<context>
    <name>DumpSession</name>
    <message>
        <source>The device did not answer; take the next cartridge to try again.</source>
        <translation>设备没有响应；请再取下一张卡带重试。</translation>
    </message>
    <message>
        <source>Can not dump into %1: it is not a folder.</source>
        <translation>无法转储到 %1：它不是文件夹。</translation>
    </message>
    <message>
        <source>The session log %1 can not be written: %2</source>
        <translation>无法写入会话日志 %1：%2</translation>
    </message>
    <message>
        <source>Insert the next cartridge.</source>
        <translation>请插入下一张卡带。</translation>
    </message>
    <message>
        <source>Reading the cartridge&apos;s header...</source>
        <translation>正在读取卡带头...</translation>
    </message>
    <message>
        <source>The device is not there: %1 Connect it and take the next cartridge.</source>
        <translation>设备不在：%1 请连接设备后取下一张卡带。</translation>
    </message>
    <message>
        <source>No cartridge was found; insert one and take it again.</source>
        <translation>未找到卡带；请插入一张后重试。</translation>
    </message>
    <message>
        <source>Dumping the cartridge...</source>
        <translation>正在转储卡带...</translation>
    </message>
    <message>
        <source>The same cartridge as %1: not written again. Insert the next cartridge.</source>
        <translation>与 %1 是同一张卡带：不再重复写入。请插入下一张卡带。</translation>
    </message>
    <message>
        <source>Dumped as %1. Insert the next cartridge.</source>
        <translation>已转储为 %1。请插入下一张卡带。</translation>
    </message>
    <message>
        <source>The cartridge failed: %1 Insert the next cartridge.</source>
        <translation>该卡带失败：%1 请插入下一张卡带。</translation>
    </message>
    <message>
        <source>The folder %1 can no longer be written: %2</source>
        <translation>文件夹 %1 已无法写入：%2</translation>
    </message>
    <message>
        <source>The session has ended.</source>
        <translation>会话已结束。</translation>
    </message>
    <message>
        <source>The device is not there; connect it and insert the next cartridge.</source>
        <translation>设备不在；请连接设备并插入下一张卡带。</translation>
    </message>
</context>
<context>
    <name>DumpManyView</name>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>%1 MiB</source>
        <translation>%1 MiB</translation>
    </message>
    <message>
        <source>Begin a session of dumps into the collection folder</source>
        <translation>开始向收藏文件夹连续转储</translation>
    </message>
    <message>
        <source>Catalogued: %1</source>
        <translation>已收录：%1</translation>
    </message>
    <message>
        <source>Choose a collection folder and press Start.</source>
        <translation>请选择收藏文件夹，然后按“开始”。</translation>
    </message>
    <message>
        <source>Choose the collection folder</source>
        <translation>选择收藏文件夹</translation>
    </message>
    <message>
        <source>Choose...</source>
        <translation>选择...</translation>
    </message>
    <message>
        <source>Collection folder:</source>
        <translation>收藏文件夹：</translation>
    </message>
    <message>
        <source>Dumped as %1. Insert the next cartridge.</source>
        <translation>已转储为 %1。请插入下一张卡带。</translation>
    </message>
    <message>
        <source>Dumped: %1    Repeats: %2    Failed: %3</source>
        <translation>已转储：%1    重复：%2    失败：%3</translation>
    </message>
    <message>
        <source>Dumping %1...</source>
        <translation>正在转储 %1...</translation>
    </message>
    <message>
        <source>Dumping the cartridge...</source>
        <translation>正在转储卡带...</translation>
    </message>
    <message>
        <source>End the session; a dump under way is stopped</source>
        <translation>结束本次转储；正在进行的转储会被停止</translation>
    </message>
    <message>
        <source>End</source>
        <translation>结束</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>失败：%1</translation>
    </message>
    <message>
        <source>Insert the next cartridge.</source>
        <translation>请插入下一张卡带。</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>下一张</translation>
    </message>
    <message>
        <source>No cartridge was found. Insert one and press Next.</source>
        <translation>未找到卡带。请插入一张，然后按“下一张”。</translation>
    </message>
    <message>
        <source>Not catalogued</source>
        <translation>未收录</translation>
    </message>
    <message>
        <source>Reading the cartridge...</source>
        <translation>正在读取卡带...</translation>
    </message>
    <message>
        <source>Repeat of %1</source>
        <translation>与 %1 重复</translation>
    </message>
    <message>
        <source>Repeat of %1: not written again.</source>
        <translation>与 %1 重复：不再写入。</translation>
    </message>
    <message>
        <source>SHA-1</source>
        <translation>SHA-1</translation>
    </message>
    <message>
        <source>Serial</source>
        <translation>编号</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Take the cartridge in the slot now (Space)</source>
        <translation>立即读取插槽中的卡带（空格键）</translation>
    </message>
    <message>
        <source>Take the next cartridge when its header changes</source>
        <translation>卡带头信息改变时自动读取下一张</translation>
    </message>
    <message>
        <source>The cartridge failed: %1</source>
        <translation>卡带失败：%1</translation>
    </message>
    <message>
        <source>The device is not there. Connect it and press Next.</source>
        <translation>设备不在。请连接设备，然后按“下一张”。</translation>
    </message>
    <message>
        <source>The session ended: %1</source>
        <translation>本次转储已结束：%1</translation>
    </message>
    <message>
        <source>The session has ended.</source>
        <translation>本次转储已结束。</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>标题</translation>
    </message>
    <message>
        <source>Verdict</source>
        <translation>结论</translation>
    </message>
    <message>
        <source>While waiting, read the cartridge's header every few seconds and take the cartridge when it changes. Off, only Next takes one.</source>
        <translation>等待期间每隔几秒读取一次卡带头信息，改变时读取该卡带。关闭时只有“下一张”会读取。</translation>
    </message>
</context>
<context>
    <name>CollectionModel</name>
    <message>
        <source>Have</source>
        <translation>已有</translation>
    </message>
    <message>
        <source>Misnamed</source>
        <translation>名称不符</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>Missing</source>
        <translation>缺少</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>Catalogue name</source>
        <translation>目录名称</translation>
    </message>
    <message>
        <source>Suggested name</source>
        <translation>建议名称</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>Byte order</source>
        <translation>字节序</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>备注</translation>
    </message>
    <message>
        <source>z64 (big-endian)</source>
        <translation>z64（大端序）</translation>
    </message>
    <message>
        <source>v64 (byte-swapped)</source>
        <translation>v64（字节交换）</translation>
    </message>
    <message>
        <source>n64 (little-endian)</source>
        <translation>n64（小端序）</translation>
    </message>
</context>
<context>
    <name>CollectionView</name>
    <message>
        <source>Folder:</source>
        <translation>文件夹：</translation>
    </message>
    <message>
        <source>The folder that holds your ROM files</source>
        <translation>存放 ROM 文件的文件夹</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>选择…</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>扫描</translation>
    </message>
    <message>
        <source>Choose a folder and scan it.</source>
        <translation>请选择一个文件夹并扫描。</translation>
    </message>
    <message>
        <source>Press Scan to hold the folder against the catalogue.</source>
        <translation>按“扫描”将该文件夹与目录对照。</translation>
    </message>
    <message>
        <source>Filter by name</source>
        <translation>按名称筛选</translation>
    </message>
    <message>
        <source>Rename misnamed files</source>
        <translation>重命名名称不符的文件</translation>
    </message>
    <message>
        <source>Save fixdat…</source>
        <translation>保存缺失清单…</translation>
    </message>
    <message>
        <source>Choose the collection folder</source>
        <translation>选择收藏文件夹</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Scanning %1…</source>
        <translation>正在扫描 %1…</translation>
    </message>
    <message>
        <source>Scanning %1: %2 of %3 files</source>
        <translation>正在扫描 %1：第 %2 个，共 %3 个文件</translation>
    </message>
    <message>
        <source>Cannot read the folder %1: %2</source>
        <translation>无法读取文件夹 %1：%2</translation>
    </message>
    <message>
        <source>Scan of %1 stopped after %2 files; the missing dumps are not counted.</source>
        <translation>%1 的扫描在 %2 个文件后停止；未统计缺少的转储。</translation>
    </message>
    <message>
        <source>%1: %2 files, held against your DATs.</source>
        <translation>%1：%2 个文件，已与您的 DAT 对照。</translation>
    </message>
    <message>
        <source>%1: %2 files, held against the built-in catalogue.</source>
        <translation>%1：%2 个文件，已与内置目录对照。</translation>
    </message>
    <message>
        <source>%1 zip archives skipped: this build does not read archives.</source>
        <translation>已跳过 %1 个 zip 压缩包：此版本不读取压缩包。</translation>
    </message>
    <message>
        <source>All (%1)</source>
        <translation>全部（%1）</translation>
    </message>
    <message>
        <source>Have (%1)</source>
        <translation>已有（%1）</translation>
    </message>
    <message>
        <source>Misnamed (%1)</source>
        <translation>名称不符（%1）</translation>
    </message>
    <message>
        <source>Unknown (%1)</source>
        <translation>未知（%1）</translation>
    </message>
    <message>
        <source>Missing (%1)</source>
        <translation>缺少（%1）</translation>
    </message>
    <message>
        <source>Give %1 misnamed files their catalogue names? No file is replaced.</source>
        <translation>将 %1 个名称不符的文件改为目录中的名称？不会替换任何文件。</translation>
    </message>
    <message>
        <source>Renamed %1 to %2.</source>
        <translation>已将 %1 重命名为 %2。</translation>
    </message>
    <message>
        <source>Not renamed %1: a file named %2 is already there.</source>
        <translation>未重命名 %1：已有名为 %2 的文件。</translation>
    </message>
    <message>
        <source>Cannot rename %1 to %2: %3.</source>
        <translation>无法将 %1 重命名为 %2：%3。</translation>
    </message>
    <message>
        <source>%1 of %2 misnamed files renamed.</source>
        <translation>已重命名 %1 个（共 %2 个）名称不符的文件。</translation>
    </message>
    <message>
        <source>%1 missing</source>
        <translation>%1 缺失</translation>
    </message>
    <message>
        <source>Save fixdat</source>
        <translation>保存缺失清单</translation>
    </message>
    <message>
        <source>DAT files (*.dat *.xml)</source>
        <translation>DAT 文件 (*.dat *.xml)</translation>
    </message>
    <message>
        <source>another job is writing to it</source>
        <translation>另一个任务正在写入它</translation>
    </message>
    <message>
        <source>Cannot write the fixdat %1: %2.</source>
        <translation>无法写入缺失清单 %1：%2。</translation>
    </message>
    <message>
        <source>Fixdat of %1 missing dumps written to %2.</source>
        <translation>已将 %1 个缺少转储的清单写入 %2。</translation>
    </message>
</context>
</TS>
